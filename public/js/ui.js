// Small shared pieces of every page: toasts, dialogs, busy buttons and empty
// states. Everything is built with DOM calls and textContent; nothing here
// turns a text into HTML.
import { el, icon } from './dom.js';

// --- Toasts -----------------------------------------------------------------

const toastIcons = { info: 'fa-circle-info text-info', success: 'fa-circle-check text-ok', error: 'fa-triangle-exclamation text-danger' };
const toastLife = 5000;

function toastStack() {
  let stack = document.getElementById('toast-stack');
  if (!stack) {
    stack = el('div', 'toast-stack no-print');
    stack.id = 'toast-stack';
    document.body.append(stack);
  }
  return stack;
}

/**
 * Shows a short message. Errors stay until dismissed (a student must be able
 * to read them); the others go away after a few seconds.
 * @param {string} message
 * @param {'info'|'success'|'error'} kind
 * @returns {{close: () => void, element: HTMLElement}}
 */
export function toast(message, kind = 'info') {
  const type = toastIcons[kind] ? kind : 'info';
  const box = el('div', `toast toast-${type}`);
  box.setAttribute('role', type === 'error' ? 'alert' : 'status');
  box.dataset.kind = type;
  const text = el('p', 'flex-1 text-sm leading-snug', message);
  const close = el('button', 'shrink-0 text-ink-soft hover:text-ink p-1 -m-1 rounded');
  close.type = 'button';
  close.setAttribute('aria-label', 'Tutup pemberitahuan');
  close.append(icon('fa-xmark'));
  box.append(icon(`${toastIcons[type]} mt-0.5`), text, close);
  toastStack().append(box);

  let timer = 0;
  const dismiss = () => {
    clearTimeout(timer);
    box.remove();
  };
  close.addEventListener('click', dismiss);
  if (type !== 'error') timer = setTimeout(dismiss, toastLife);
  return { close: dismiss, element: box };
}

// --- Modal --------------------------------------------------------------------

const focusableSelector =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

let titleCounter = 0;

/**
 * Opens a dialog over the page. Focus stays inside it (Tab and Shift+Tab
 * cycle), Escape closes it, and focus returns to where it was.
 * @param {{title: string, content: Node|string, onClose?: () => void, dismissible?: boolean}} options
 * @returns {{close: () => void, panel: HTMLElement, body: HTMLElement}}
 */
export function openModal({ title, content, onClose, dismissible = true }) {
  const previousFocus = document.activeElement;
  const backdrop = el('div', 'modal-backdrop');
  const panel = el('div', 'modal-panel');
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-modal', 'true');
  const titleId = `modal-title-${++titleCounter}`;
  panel.setAttribute('aria-labelledby', titleId);

  const head = el('div', 'flex items-start justify-between gap-4 px-5 pt-5');
  const heading = el('h2', 'text-lg font-bold leading-snug', title);
  heading.id = titleId;
  head.append(heading);
  if (dismissible) {
    const closeButton = el('button', 'shrink-0 rounded-lg p-2 -m-2 text-ink-soft hover:text-ink');
    closeButton.type = 'button';
    closeButton.setAttribute('aria-label', 'Tutup');
    closeButton.append(icon('fa-xmark'));
    closeButton.addEventListener('click', () => close());
    head.append(closeButton);
  }
  const body = el('div', 'px-5 pb-5 pt-3');
  body.append(typeof content === 'string' ? el('p', 'text-ink-soft', content) : content);
  panel.append(head, body);
  backdrop.append(panel);

  const focusables = () => [...panel.querySelectorAll(focusableSelector)].filter((n) => n.offsetParent !== null);
  const onKey = (event) => {
    if (event.key === 'Escape' && dismissible) {
      event.preventDefault();
      close();
      return;
    }
    if (event.key !== 'Tab') return;
    const items = focusables();
    if (items.length === 0) {
      event.preventDefault();
      panel.focus();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && (document.activeElement === first || !panel.contains(document.activeElement))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (document.activeElement === last || !panel.contains(document.activeElement))) {
      event.preventDefault();
      first.focus();
    }
  };
  const onBackdrop = (event) => {
    if (event.target === backdrop && dismissible) close();
  };

  let closed = false;
  function close() {
    if (closed) return;
    closed = true;
    document.removeEventListener('keydown', onKey, true);
    backdrop.remove();
    if (previousFocus && typeof previousFocus.focus === 'function' && previousFocus.isConnected) previousFocus.focus();
    if (onClose) onClose();
  }

  document.addEventListener('keydown', onKey, true);
  backdrop.addEventListener('mousedown', onBackdrop);
  panel.tabIndex = -1;
  document.body.append(backdrop);
  const autofocus = panel.querySelector('[autofocus]') || focusables().find((n) => !n.getAttribute('aria-label')?.startsWith('Tutup'));
  (autofocus || panel).focus();
  return { close, panel, body };
}

/**
 * Asks before an action. The confirming button should say what it does
 * ("Hapus 12 siswa"), not just "OK".
 * @returns {Promise<boolean>} true when confirmed
 */
export function confirmDialog({ title, message, confirmLabel = 'Ya, Lanjutkan', cancelLabel = 'Batal', danger = false }) {
  return new Promise((resolve) => {
    let answer = false;
    const content = el('div');
    content.append(el('p', 'text-ink-soft leading-relaxed', message));
    const actions = el('div', 'mt-6 flex flex-col-reverse gap-2 sm:flex-row sm:justify-end');
    const cancel = el('button', 'btn btn-secondary', cancelLabel);
    cancel.type = 'button';
    const confirm = el('button', `btn ${danger ? 'btn-danger' : 'btn-primary'}`, confirmLabel);
    confirm.type = 'button';
    confirm.dataset.role = 'confirm';
    actions.append(cancel, confirm);
    content.append(actions);
    const modal = openModal({ title, content, onClose: () => resolve(answer) });
    cancel.addEventListener('click', () => modal.close());
    confirm.addEventListener('click', () => {
      answer = true;
      modal.close();
    });
    // The safe choice has the focus, so a stray Enter does not delete anything.
    (danger ? cancel : confirm).focus();
  });
}

// --- Busy buttons and empty states -----------------------------------------

/**
 * Marks the button that started some work: disabled, a spinner, aria-busy.
 * Calling it again with false restores the button as it was.
 */
export function setBusy(button, busy) {
  if (!button) return;
  if (busy) {
    if (button.dataset.busy === '1') return;
    button.dataset.busy = '1';
    button.dataset.wasDisabled = button.disabled ? '1' : '0';
    button.disabled = true;
    button.setAttribute('aria-busy', 'true');
    const spinner = el('span', 'spinner');
    spinner.setAttribute('aria-hidden', 'true');
    spinner.dataset.busySpinner = '1';
    button.prepend(spinner);
  } else {
    if (button.dataset.busy !== '1') return;
    delete button.dataset.busy;
    button.disabled = button.dataset.wasDisabled === '1';
    delete button.dataset.wasDisabled;
    button.removeAttribute('aria-busy');
    button.querySelector('[data-busy-spinner]')?.remove();
  }
}

/**
 * Replaces the container's content with a calm message and, when given, the
 * next step as a button.
 * @param {HTMLElement} container
 * @param {{icon?: string, title: string, text?: string, action?: {label: string, onClick: () => void, icon?: string}}} options
 */
export function emptyState(container, { icon: iconName = 'fa-inbox', title, text, action }) {
  const box = el('div', 'empty-state');
  const badge = el('div', 'flex h-14 w-14 items-center justify-center rounded-full bg-brand-50 text-2xl text-brand-600');
  badge.append(icon(iconName));
  box.append(badge, el('h3', 'text-base font-bold text-ink', title));
  if (text) box.append(el('p', 'max-w-md text-sm', text));
  if (action) {
    const button = el('button', 'btn btn-primary mt-2');
    button.type = 'button';
    if (action.icon) button.append(icon(action.icon));
    button.append(document.createTextNode(action.label));
    button.addEventListener('click', action.onClick);
    box.append(button);
  }
  container.replaceChildren(box);
  return box;
}
