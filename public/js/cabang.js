// The regional officers' portal: start and resume, login and logout, the
// header and the five tabs. Like the administrator portal, the login itself
// is the HttpOnly cookie; local storage only remembers who is signed in.
import { request, setLoginPage } from './api.js';
import { el, icon } from './dom.js';
import { loadSettings } from './settings.js';
import { confirmSignOut, submitLogin } from './login-form.js';
import { readStoredRecord, showOnly, signedOutAddress, takeSignedOutMark } from './staff-start.js';
import { assignedRegion, assignmentLine, roleBadge } from './cabang/region.js';

const STORAGE_KEY = 'cbt_cabang';
const PORTAL_ROLES = ['monitoring', 'cabang', 'admin'];

const TEXT = {
  loginFailed: 'Username atau kata sandi pengawas salah',
  roleRefused: 'Akun ini tidak memiliki hak akses Pengawas Wilayah.',
  logoutQuestion: 'Keluar dari Portal Pengawas Wilayah?',
  sessionEnded: 'Sesi login Anda telah berakhir. Silakan masuk kembali.',
};

// Each tab is a module that renders into the panel and returns {stop()}.
const TABS = [
  { id: 'dashboard', label: 'Dashboard Wilayah', icon: 'fa-chart-pie', load: () => import('./cabang/dashboard.js') },
  { id: 'radar', label: 'Radar Siswa (Live)', icon: 'fa-satellite-dish', load: () => import('./cabang/radar.js') },
  { id: 'results', label: 'Laporan & Nilai', icon: 'fa-file-lines', load: () => import('./cabang/results.js') },
  { id: 'leaderboard', label: 'Leaderboard & Peringkat', icon: 'fa-trophy', load: () => import('./cabang/leaderboard.js') },
  { id: 'analysis', label: 'Analisis Soal', icon: 'fa-chart-column', load: () => import('./cabang/analysis.js') },
];

const $ = (id) => document.getElementById(id);

const state = { user: null, exams: null, current: null, switchCount: 0 };

const mayEnter = (user) => PORTAL_ROLES.includes(user?.role);

// --- Views -----------------------------------------------------------------------

function showLogin(message = '') {
  stopCurrentTab();
  state.user = null;
  state.exams = null;
  showOnly('login');
  const error = $('login-error');
  error.textContent = message;
  error.hidden = !message;
  $('login-password').value = '';
  $('login-username').focus();
}

function showPanel(user) {
  state.user = user;
  $('header-role').textContent = roleBadge(user);
  $('header-user').textContent = assignmentLine(user);
  // Every tab chooses from the same exam list: read once on entering.
  state.exams = request('/api/admin/exams', { fallback: 'Gagal memuat daftar jadwal ujian' }).then((list) => list || []);
  state.exams.catch(() => {});
  buildTabs();
  showOnly('panel');
  openTab(tabFromHash() || TABS[0].id, { focus: false });
}

// --- Tabs ---------------------------------------------------------------------------

function tabFromHash() {
  const id = decodeURIComponent(window.location.hash.replace(/^#/, ''));
  return TABS.some((tab) => tab.id === id) ? id : '';
}

function buildTabs() {
  const list = $('tab-list');
  list.replaceChildren();
  for (const tab of TABS) {
    const button = el('button', 'tab-button');
    button.type = 'button';
    button.id = `tab-${tab.id}`;
    button.dataset.tab = tab.id;
    button.setAttribute('role', 'tab');
    button.setAttribute('aria-controls', 'tab-panel');
    button.append(icon(tab.icon), el('span', '', tab.label));
    button.addEventListener('click', () => openTab(tab.id));
    button.addEventListener('keydown', onTabKey);
    list.append(button);
  }
}

// Left/Right/Home/End move between tabs, as a tab list does everywhere.
function onTabKey(event) {
  const moves = { ArrowLeft: -1, ArrowRight: 1 };
  const buttons = [...document.querySelectorAll('#tab-list [role=tab]')];
  const index = buttons.indexOf(event.currentTarget);
  let next = -1;
  if (event.key in moves) next = (index + moves[event.key] + buttons.length) % buttons.length;
  else if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = buttons.length - 1;
  if (next < 0) return;
  event.preventDefault();
  buttons[next].focus();
  openTab(buttons[next].dataset.tab, { focus: false });
}

function markTab(id) {
  for (const button of document.querySelectorAll('#tab-list [role=tab]')) {
    const selected = button.dataset.tab === id;
    button.setAttribute('aria-selected', String(selected));
    button.tabIndex = selected ? 0 : -1;
  }
  $('tab-panel').setAttribute('aria-labelledby', `tab-${id}`);
}

function stopCurrentTab() {
  const current = state.current;
  state.current = null;
  if (current?.handle && typeof current.handle.stop === 'function') current.handle.stop();
}

/** Shows one tab: the previous one stops its timers, the new one loads its data. */
async function openTab(id, { focus = true } = {}) {
  const tab = TABS.find((t) => t.id === id) || TABS[0];
  stopCurrentTab();
  const ticket = ++state.switchCount;
  markTab(tab.id);
  if (window.location.hash !== `#${tab.id}`) history.replaceState(null, '', `#${tab.id}`);
  $('tab-title').textContent = tab.label;
  document.title = `${tab.label} — Portal Pengawas Wilayah`;
  const container = el('div');
  container.dataset.tab = tab.id;
  $('tab-panel').replaceChildren(container);
  if (focus) $('tab-title').focus();

  state.current = { id: tab.id, handle: null };
  let module;
  try {
    module = await tab.load();
  } catch {
    if (ticket === state.switchCount)
      container.replaceChildren(el('p', 'font-semibold text-danger', 'Tab ini gagal dimuat. Periksa sambungan ke server, lalu pilih tab ini lagi.'));
    return;
  }
  if (ticket !== state.switchCount) return;
  const context = { user: state.user, region: assignedRegion(state.user), exams: () => state.exams };
  state.current.handle = module.mount(container, context);
}

// --- Login and logout -------------------------------------------------------------------

function onLogin(event) {
  return submitLogin(event, {
    fallback: TEXT.loginFailed,
    onUser: (user) => {
      if (!mayEnter(user)) {
        // The server gave this account a login; it is given back at once.
        request('/api/auth/logout', { method: 'POST', redirectOn401: false }).catch(() => {});
        showLogin(TEXT.roleRefused);
        return;
      }
      localStorage.setItem(STORAGE_KEY, JSON.stringify(user));
      history.replaceState(null, '', `#${TABS[0].id}`);
      showPanel(user);
    },
  });
}

async function onLogout() {
  if (!(await confirmSignOut({ title: 'Keluar', message: TEXT.logoutQuestion }))) return;
  localStorage.removeItem(STORAGE_KEY);
  history.replaceState(null, '', window.location.pathname);
  showLogin();
}

function onRefresh() {
  if (state.current) openTab(state.current.id, { focus: false });
}

// --- Start ------------------------------------------------------------------------------

async function start() {
  setLoginPage(signedOutAddress(window.location.pathname));
  $('login-form').addEventListener('submit', onLogin);
  $('logout-button').addEventListener('click', onLogout);
  $('refresh-button').addEventListener('click', onRefresh);
  await loadSettings();

  if (takeSignedOutMark()) {
    localStorage.removeItem(STORAGE_KEY);
    showLogin(TEXT.sessionEnded);
    return;
  }
  const stored = readStoredRecord(STORAGE_KEY);
  if (stored === undefined) localStorage.removeItem(STORAGE_KEY);
  if (stored && mayEnter(stored)) showPanel(stored);
  else showLogin();
}

start();
