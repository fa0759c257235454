// The login form both portals share (#login-username, #login-password,
// #login-button, #login-error): the fields trimmed, the button busy while the
// server answers, and a refusal shown under the form in the server's words;
// and the logout that asks first (and drops the exam player's kept files).
import { ApiError, request, sentenceCase } from './api.js';
import { forgetKeptPlayer } from './player/offline.js';
import { confirmDialog, setBusy } from './ui.js';

const $ = (id) => document.getElementById(id);

/**
 * Sends the form; hands the signed-in account to onUser, or shows why not
 * (`fallback` when the server gave no reason).
 */
export async function submitLogin(event, { fallback, onUser }) {
  event.preventDefault();
  const button = $('login-button');
  const error = $('login-error');
  const username = $('login-username').value.trim();
  const password = $('login-password').value.trim();
  error.hidden = true;
  setBusy(button, true);
  try {
    const user = await request('/api/auth/login', {
      method: 'POST',
      body: { username, password },
      redirectOn401: false,
      fallback,
    });
    onUser(user);
  } catch (e) {
    error.textContent = e instanceof ApiError ? sentenceCase(e.message) : fallback;
    error.hidden = false;
    $('login-password').select();
  } finally {
    setBusy(button, false);
  }
}

/**
 * Asks before signing out, then ends the login on the server. True when the
 * user chose to leave (the page then forgets the login whatever the server said).
 */
export async function confirmSignOut({ title, message }) {
  const ok = await confirmDialog({ title, message, confirmLabel: 'Ya, Keluar', danger: true });
  if (!ok) return false;
  try {
    await request('/api/auth/logout', { method: 'POST', redirectOn401: false });
  } catch {
    // Already signed out on the server, or offline: the browser forgets it anyway.
  }
  await forgetKeptPlayer();
  return true;
}
