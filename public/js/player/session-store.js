// The running session's data kept for this tab (session storage), so a
// reload resumes without asking the server first.
export const ACTIVE_SESSION_KEY = 'cbt_active_session';

export function readStoredSession() {
  try {
    const value = JSON.parse(sessionStorage.getItem(ACTIVE_SESSION_KEY) || 'null');
    return value && typeof value === 'object' ? value : null;
  } catch {
    return null;
  }
}

export function storeSession(session) {
  try {
    sessionStorage.setItem(ACTIVE_SESSION_KEY, JSON.stringify(session));
  } catch {
    // storage blocked: the player keeps working from memory
  }
}

export function forgetSession() {
  try {
    sessionStorage.removeItem(ACTIVE_SESSION_KEY);
  } catch {
    // nothing stored
  }
}
