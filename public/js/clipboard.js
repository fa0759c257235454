// Copying a text for the user. The clipboard API exists only on secure
// pages, and a school server is usually reached over plain http at a LAN
// address, so the old selection-and-copy command is the fallback there.
import { el } from './dom.js';

function copyBySelection(text) {
  const holder = el('textarea');
  holder.value = text;
  holder.setAttribute('readonly', '');
  holder.setAttribute('aria-hidden', 'true');
  // Off screen but still selectable; a hidden element cannot be selected.
  holder.style.position = 'fixed';
  holder.style.top = '-1000px';
  holder.style.opacity = '0';
  const previousFocus = document.activeElement;
  document.body.append(holder);
  holder.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  holder.remove();
  if (previousFocus && typeof previousFocus.focus === 'function') previousFocus.focus();
  return copied;
}

/**
 * Puts the text on the clipboard.
 * @param {string} text
 * @returns {Promise<boolean>} false when neither way worked: the caller then
 *   shows the text for copying by hand.
 */
export async function copyText(text) {
  if (window.isSecureContext && navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      // Refused (no permission, page not focused): try the old way.
    }
  }
  return copyBySelection(text);
}
