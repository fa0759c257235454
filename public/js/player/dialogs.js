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

// The focus goes back where it was when a full-screen state closes
// (WCAG 2.4.3): to that control when it can still take it, else to the
// question.
export function returnFocus(target) {
  if (anyOverlayOpen()) return;
  const usable = target instanceof HTMLElement && target.isConnected && !target.disabled &&
    target !== document.body && target.getClientRects().length > 0;
  const fallback = document.getElementById('question-card');
  if (usable) target.focus();
  else if (fallback && fallback.getClientRects().length > 0) fallback.focus();
}

let messageResolve = null;
let messageReturn = null;
// An in-page notice with one button; resolves when it is acknowledged.
// `detail` is a second paragraph; `busy` shows the button disabled with its
// text while work goes on (the notice cannot be closed then).
export function showMessage(title, text, { icon = 'fa-circle-info', button = 'OK', detail = '', busy = false } = {}) {
  const dialog = $('message-dialog');
  if (dialog.hidden) messageReturn = document.activeElement;
  $('message-title').textContent = title;
  $('message-text').textContent = text;
  $('message-detail').textContent = detail;
  $('message-detail').hidden = detail === '';
  $('message-icon').className = `fa-solid ${icon} pl-dialog-icon`;
  const ok = $('message-ok');
  ok.textContent = button;
  ok.disabled = busy;
  if (busy) ok.setAttribute('aria-busy', 'true'); else ok.removeAttribute('aria-busy');
  dialog.hidden = false;
  if (busy) $('message-title').focus(); else ok.focus();
  return new Promise((resolve) => {
    if (messageResolve) messageResolve();
    messageResolve = resolve;
  });
}

export function closeMessage() {
  $('message-dialog').hidden = true;
  const resolve = messageResolve;
  messageResolve = null;
  const back = messageReturn;
  messageReturn = null;
  returnFocus(back);
  if (resolve) resolve();
}
