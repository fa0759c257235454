// The start of the two staff portals (administrators and regional officers):
// the stored record of who is signed in, the marker a signed-out answer
// leaves in the address, and the switch between login and panel.

export const SIGNED_OUT_MARK = 'keluar';

/**
 * The signed-in account remembered under `key`: null when there is none,
 * undefined when the text is unreadable (the caller drops it).
 */
export function readStoredRecord(key) {
  const raw = localStorage.getItem(key);
  if (raw === null) return null;
  try {
    const user = JSON.parse(raw);
    if (user && typeof user === 'object' && typeof user.role === 'string') return user;
  } catch {
    // unreadable
  }
  return undefined;
}

/** The page's address for a signed-out answer (401): back to its login. */
export function signedOutAddress(path) {
  return `${path}?${SIGNED_OUT_MARK}=1`;
}

/** True once, when the page was opened by a signed-out answer; the marker is removed. */
export function takeSignedOutMark() {
  const url = new URL(window.location.href);
  if (!url.searchParams.has(SIGNED_OUT_MARK)) return false;
  url.searchParams.delete(SIGNED_OUT_MARK);
  history.replaceState(null, '', url.pathname + url.search + url.hash);
  return true;
}

/** Shows the login or the panel, and ends the loading state. */
export function showOnly(view) {
  document.getElementById('boot').hidden = true;
  document.getElementById('login-view').hidden = view !== 'login';
  document.getElementById('panel-view').hidden = view !== 'panel';
}
