// The player's full-screen states: the one on top keeps the focus, and a
// notice with one button stands in for the browser's alert.

const $ = (id) => document.getElementById(id);

export function anyOverlayOpen() {
  return [...document.querySelectorAll('.pl-overlay')].some((node) => !node.hidden);
}

// The full-screen state on top: the notice above the lock screen above the rest.
function topOverlay() {
  const order = ['message-dialog', 'lock-screen', 'violation-overlay', 'finish-dialog', 'break-screen'];
  return order.map($).find((node) => node && !node.hidden) || null;
}

// Tab and Shift+Tab stay inside the open full-screen state.
export function trapFocus(event) {
  if (event.key !== 'Tab') return;
  const overlay = topOverlay();
  if (!overlay) return;
  const focusable = [...overlay.querySelectorAll('button:not([disabled]), [href], input:not([disabled]), [tabindex]:not([tabindex="-1"])')];
  if (focusable.length === 0) {
    event.preventDefault();
    return;
  }
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  if (!overlay.contains(document.activeElement)) {
    event.preventDefault();
    first.focus();
  } else if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  }
}

let messageResolve = null;
// An in-page notice with one button; resolves when it is acknowledged.
export function showMessage(title, text, { icon = 'fa-circle-info', button = 'OK' } = {}) {
  $('message-title').textContent = title;
  $('message-text').textContent = text;
  $('message-icon').className = `fa-solid ${icon} pl-dialog-icon`;
  $('message-ok').textContent = button;
  $('message-dialog').hidden = false;
  $('message-ok').focus();
  return new Promise((resolve) => {
    if (messageResolve) messageResolve();
    messageResolve = resolve;
  });
}

export function closeMessage() {
  $('message-dialog').hidden = true;
  const resolve = messageResolve;
  messageResolve = null;
  if (resolve) resolve();
}
