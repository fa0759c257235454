// The administrator portal's shell: start and resume, login and logout, the
// header, the sidebar and the switching between screens. The login itself is
// the HttpOnly cookie the server sets; local storage only remembers who is
// signed in, so a reload opens the panel again without a new login.
import { request, setLoginPage } from '../api.js';
import { el, icon } from '../dom.js';
import { loadSettings } from '../settings.js';
import { confirmSignOut, submitLogin } from '../login-form.js';
import { readStoredRecord, showOnly, signedOutAddress, takeSignedOutMark } from '../staff-start.js';
import { SCREENS, findScreen } from './screens.js';

const STORAGE = { admin: 'cbt_admin', officer: 'cbt_cabang' };
const STAFF_ROLES = ['admin', 'teacher'];
const OFFICER_ROLES = ['monitoring', 'cabang'];
const ROLE_BADGES = { admin: 'PROKTOR PUSAT', teacher: 'GURU / PENGAWAS' };

const TEXT = {
  loginFailed: 'Username atau password salah',
  studentRefused: 'Akun ini adalah siswa, silakan masuk melalui Portal Siswa',
  logoutQuestion: 'Keluar dari portal admin/proktor?',
  sessionEnded: 'Sesi login Anda telah berakhir. Silakan masuk kembali.',
};

const $ = (id) => document.getElementById(id);

const state = {
  user: null,
  settings: {},
  current: null, // {id, handle}
  switchCount: 0,
};

// --- Stored records -----------------------------------------------------------

function handOverToOfficerPortal(user) {
  localStorage.setItem(STORAGE.officer, JSON.stringify(user));
  window.location.assign('/cabang.html');
}

// --- Views --------------------------------------------------------------------

function showLogin(message = '') {
  stopCurrentScreen();
  state.user = null;
  showOnly('login');
  const error = $('login-error');
  error.textContent = message;
  error.hidden = !message;
  $('login-password').value = '';
  $('login-username').focus();
}

function userLine(user) {
  const name = (user.full_name || '').trim() || user.username;
  const school = (user.school || '').trim() || 'Pusat';
  const region = (user.cabang || '').trim();
  return `${name} • ${school}${region ? ` (${region})` : ''}`;
}

function fillHeader(user) {
  $('header-user').textContent = userLine(user);
  const badge = $('header-role');
  badge.textContent = ROLE_BADGES[user.role] || user.role.toUpperCase();
  const version = state.settings.app_version;
  $('header-version').textContent = version ? `v${version}` : '';
}

function showPanel(user) {
  state.user = user;
  fillHeader(user);
  buildNav();
  showOnly('panel');
  openScreen(screenFromHash() || 'dashboard', { focus: false });
}

// --- Sidebar and screens ------------------------------------------------------------

function screenFromHash() {
  const id = decodeURIComponent(window.location.hash.replace(/^#/, ''));
  return findScreen(id) ? id : '';
}

function buildNav() {
  const list = $('nav-list');
  list.replaceChildren();
  for (const screen of SCREENS) {
    const item = el('li');
    const link = el('a', 'nav-link');
    link.href = `#${screen.id}`;
    link.dataset.screen = screen.id;
    link.append(icon(`${screen.icon} w-5 text-center`), el('span', '', screen.label));
    link.addEventListener('click', (event) => {
      event.preventDefault();
      openScreen(screen.id);
      closeMobileNav();
    });
    item.append(link);
    list.append(item);
  }
}

function markNav(id) {
  for (const link of document.querySelectorAll('#nav-list [data-screen]')) {
    if (link.dataset.screen === id) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
}

function stopCurrentScreen() {
  const current = state.current;
  state.current = null;
  if (current && current.handle && typeof current.handle.stop === 'function') current.handle.stop();
}

/** Shows one screen: the previous one stops its work, the new one starts its own. */
export async function openScreen(id, { focus = true } = {}) {
  const screen = findScreen(id) || findScreen('dashboard');
  stopCurrentScreen();
  const ticket = ++state.switchCount;
  markNav(screen.id);
  if (window.location.hash !== `#${screen.id}`) history.replaceState(null, '', `#${screen.id}`);
  $('screen-title').textContent = screen.label;
  document.title = `${screen.label} — Portal Administrator`;
  const container = el('div');
  container.dataset.screen = screen.id;
  $('screen').replaceChildren(container);
  if (focus) $('screen-title').focus();

  const context = { user: state.user, settings: state.settings, openScreen };
  state.current = { id: screen.id, handle: null };
  let module;
  try {
    module = await screen.load();
  } catch {
    if (ticket === state.switchCount) {
      container.replaceChildren(el('p', 'font-semibold text-danger', 'Layar ini gagal dimuat. Periksa sambungan ke server, lalu pilih menu ini lagi.'));
    }
    return;
  }
  // Another screen was chosen while this module loaded: it never starts.
  if (ticket !== state.switchCount) return;
  state.current.handle = module.mount(container, context);
}

function closeMobileNav() {
  $('admin-nav').classList.remove('is-open');
  $('menu-toggle').setAttribute('aria-expanded', 'false');
}

function toggleMobileNav() {
  const open = !$('admin-nav').classList.contains('is-open');
  $('admin-nav').classList.toggle('is-open', open);
  $('menu-toggle').setAttribute('aria-expanded', String(open));
}

// --- Login and logout -----------------------------------------------------------

function onLogin(event) {
  return submitLogin(event, { fallback: TEXT.loginFailed, onUser: (user) => routeUser(user, { fromLogin: true }) });
}

/** Sends a signed-in user where the role belongs. */
function routeUser(user, { fromLogin = false } = {}) {
  const role = user && typeof user === 'object' ? user.role : '';
  if (OFFICER_ROLES.includes(role)) {
    if (!fromLogin) localStorage.removeItem(STORAGE.admin);
    handOverToOfficerPortal(user);
    return;
  }
  if (STAFF_ROLES.includes(role)) {
    localStorage.setItem(STORAGE.admin, JSON.stringify(user));
    $('login-password').value = '';
    if (fromLogin) history.replaceState(null, '', '#dashboard');
    showPanel(user);
    return;
  }
  localStorage.removeItem(STORAGE.admin);
  if (role === 'student' && fromLogin) {
    // The server gave the student a login; it is given back at once.
    request('/api/auth/logout', { method: 'POST', redirectOn401: false }).catch(() => {});
    showLogin(TEXT.studentRefused);
    return;
  }
  showLogin();
}

async function onLogout() {
  if (!(await confirmSignOut({ title: 'Keluar', message: TEXT.logoutQuestion }))) return;
  localStorage.removeItem(STORAGE.admin);
  history.replaceState(null, '', window.location.pathname);
  showLogin();
}

// --- Start ------------------------------------------------------------------------

async function start() {
  // A signed-out answer (401) reloads the page with a marker, so the stale
  // record is dropped instead of opening the panel again.
  setLoginPage(signedOutAddress('/admin.html'));
  $('login-form').addEventListener('submit', onLogin);
  $('logout-button').addEventListener('click', onLogout);
  $('menu-toggle').addEventListener('click', toggleMobileNav);
  state.settings = await loadSettings();

  if (takeSignedOutMark()) {
    localStorage.removeItem(STORAGE.admin);
    showLogin(TEXT.sessionEnded);
    return;
  }
  const stored = readStoredRecord(STORAGE.admin);
  if (stored === null) {
    showLogin();
    return;
  }
  if (stored === undefined) {
    localStorage.removeItem(STORAGE.admin);
    showLogin();
    return;
  }
  routeUser(stored);
}

start();
