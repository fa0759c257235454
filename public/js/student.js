// Student portal: login, the student's exam list and the token dialog that
// starts an exam. The login itself lives in the HttpOnly cookie the server
// sets; local storage only remembers who is signed in, for the screens.
import { ApiError, request, sentenceCase, setLoginPage } from './api.js';
import { el, icon } from './dom.js';
import { loadSettings } from './settings.js';
import { describeSchedule } from './schedule.js';
import { confirmSignOut, submitLogin } from './login-form.js';
import { emptyState, openModal, setBusy, toast } from './ui.js';

export const STORAGE = {
  student: 'cbt_student',
  admin: 'cbt_admin',
  activeSession: 'cbt_active_session',
};

const TEXT = {
  loginFailed: 'Username atau password tidak sesuai',
  logoutQuestion: 'Apakah Anda yakin ingin keluar dari akun ujian?',
  sessionEnded: 'Sesi login Anda telah berakhir. Silakan masuk kembali.',
  noExamsToday: 'Tidak Ada Jadwal Ujian Aktif Hari Ini',
  noExamsAll: 'Belum Ada Jadwal Ujian',
  loadFailed: 'Gagal memuat jadwal ujian: ',
  retry: 'Coba Lagi',
  defaultDescription: 'Ujian evaluasi dan asesmen pembelajaran.',
  tokenLength: 'Token ujian harus terdiri dari 6 karakter alfanumerik',
  tokenFailed: 'Token tidak valid atau ujian tidak aktif',
};

const $ = (id) => document.getElementById(id);

// --- Stored login -------------------------------------------------------------

function readStoredStudent() {
  const raw = localStorage.getItem(STORAGE.student);
  if (raw === null) return null;
  try {
    const user = JSON.parse(raw);
    if (user && typeof user === 'object' && user.role === 'student') return user;
  } catch {
    // unreadable: removed below
  }
  localStorage.removeItem(STORAGE.student);
  return null;
}

const badgeTones = {
  ok: 'bg-ok-soft text-ok',
  info: 'bg-info-soft text-info',
  warn: 'bg-warn-soft text-warn',
  muted: 'bg-slate-200 text-slate-700',
  done: 'bg-brand-100 text-brand-800',
};
const badgeIcons = { ok: 'fa-circle-play', info: 'fa-clock', warn: 'fa-hourglass-half', muted: 'fa-circle-stop', done: 'fa-circle-check' };

function badge(text, tone) {
  const span = el('span', `badge ${badgeTones[tone]}`);
  span.append(icon(badgeIcons[tone]), document.createTextNode(text));
  return span;
}

// --- Screens ------------------------------------------------------------------

const state = {
  user: null,
  filter: 'today',
  listAbort: null,
};

function showOnly(view) {
  $('boot').hidden = true;
  $('login-view').hidden = view !== 'login';
  $('dashboard-view').hidden = view !== 'dashboard';
  $('header-user').hidden = view !== 'dashboard';
}

function showLogin(message = '') {
  state.user = null;
  if (state.listAbort) state.listAbort.abort();
  showOnly('login');
  const error = $('login-error');
  error.textContent = message;
  error.hidden = !message;
  $('login-password').value = '';
  $('login-username').focus();
}

function showDashboard(user) {
  state.user = user;
  const name = (user.full_name || '').trim() || user.username;
  const className = (user.class_name || '').trim() || 'Reguler';
  const group = (user.session_group || '').trim() || 'Sesi 1';
  $('dashboard-title').textContent = name;
  $('profile-username').textContent = user.username;
  $('profile-class').textContent = className;
  $('profile-session').textContent = group;
  $('header-name').textContent = name;
  $('header-class').textContent = `${className} · ${group}`;
  showOnly('dashboard');
  selectTab('today', { focus: false });
}

// A signed-out answer on the portal shows the login form again instead of
// reloading the page (which would only show the same form).
function handleSignedOut(error) {
  if (error instanceof ApiError && error.status === 401) {
    localStorage.removeItem(STORAGE.student);
    showLogin(TEXT.sessionEnded);
    return true;
  }
  return false;
}

// --- Login and logout -----------------------------------------------------------

function onLogin(event) {
  return submitLogin(event, { fallback: TEXT.loginFailed, onUser: enterPortal });
}

/** A student stays in the portal; anyone else belongs to the administrator portal. */
function enterPortal(user) {
  if (!user || user.role !== 'student') {
    localStorage.setItem(STORAGE.admin, JSON.stringify(user));
    window.location.assign('/admin.html');
    return;
  }
  localStorage.setItem(STORAGE.student, JSON.stringify(user));
  $('login-password').value = '';
  showDashboard(user);
  $('dashboard-title').focus();
}

async function onLogout() {
  if (!(await confirmSignOut({ title: 'Keluar dari Akun', message: TEXT.logoutQuestion }))) return;
  localStorage.removeItem(STORAGE.student);
  showLogin();
}

// --- Exam list ------------------------------------------------------------------

function selectTab(filter, { focus = true } = {}) {
  state.filter = filter;
  for (const tab of document.querySelectorAll('[role=tab]')) {
    const active = tab.dataset.filter === filter;
    tab.setAttribute('aria-selected', String(active));
    tab.tabIndex = active ? 0 : -1;
    if (active) {
      $('exam-list').setAttribute('aria-labelledby', tab.id);
      if (focus) tab.focus();
    }
  }
  loadExams();
}

function onTabKey(event) {
  const tabs = [...document.querySelectorAll('[role=tab]')];
  const at = tabs.indexOf(event.currentTarget);
  let next = -1;
  if (event.key === 'ArrowRight') next = (at + 1) % tabs.length;
  else if (event.key === 'ArrowLeft') next = (at - 1 + tabs.length) % tabs.length;
  else if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = tabs.length - 1;
  if (next < 0) return;
  event.preventDefault();
  selectTab(tabs[next].dataset.filter);
}

function showLoading(container) {
  container.setAttribute('aria-busy', 'true');
  const grid = el('div', 'grid gap-4 md:grid-cols-2 xl:grid-cols-3');
  for (let i = 0; i < 3; i++) grid.append(el('div', 'card h-56 animate-pulse bg-slate-100'));
  container.replaceChildren(grid);
}

async function loadExams() {
  const user = state.user;
  if (!user) return;
  if (state.listAbort) state.listAbort.abort();
  const abort = new AbortController();
  state.listAbort = abort;
  const filter = state.filter;
  const container = $('exam-list');
  showLoading(container);

  let exams;
  try {
    exams = await request('/api/student/exams', {
      query: { class_name: user.class_name || '', username: user.username, filter },
      signal: abort.signal,
      redirectOn401: false,
    });
  } catch (e) {
    if (abort.signal.aborted) return;
    container.setAttribute('aria-busy', 'false');
    if (handleSignedOut(e)) return;
    if (e instanceof ApiError && e.offline) {
      const reason = e.cause && e.cause.message ? e.cause.message : String(e.cause || '');
      emptyState(container, {
        icon: 'fa-wifi',
        title: TEXT.loadFailed + reason,
        text: 'Periksa sambungan ke jaringan sekolah, lalu coba lagi.',
        action: { label: TEXT.retry, icon: 'fa-rotate-right', onClick: loadExams },
      });
      return;
    }
    // An error answer from the server reads as an empty list.
    exams = [];
  }
  if (abort.signal.aborted) return;
  container.setAttribute('aria-busy', 'false');
  renderExams(container, Array.isArray(exams) ? exams : [], filter);
}

function renderExams(container, exams, filter) {
  if (exams.length === 0) {
    if (filter === 'today') {
      emptyState(container, {
        icon: 'fa-calendar-xmark',
        title: TEXT.noExamsToday,
        text: 'Ujian yang dijadwalkan pada hari lain dapat dilihat di Semua Jadwal.',
        action: { label: 'Lihat Semua Jadwal', icon: 'fa-calendar-days', onClick: () => selectTab('all') },
      });
    } else {
      emptyState(container, {
        icon: 'fa-calendar',
        title: TEXT.noExamsAll,
        text: 'Jadwal ujian akan tampil di sini setelah diumumkan oleh sekolah.',
      });
    }
    return;
  }
  const grid = el('ul', 'grid gap-4 md:grid-cols-2 xl:grid-cols-3');
  grid.setAttribute('aria-label', 'Daftar ujian');
  const now = new Date();
  for (const exam of exams) grid.append(examCard(exam, now));
  container.replaceChildren(grid);
}

function examCard(exam, now) {
  const schedule = describeSchedule(exam, now);
  const item = el('li', 'card flex flex-col p-5');
  item.dataset.examId = String(exam.id);

  const top = el('div', 'flex flex-wrap items-center justify-between gap-2');
  const code = el('span', 'rounded-md bg-page px-2 py-0.5 font-mono text-xs font-bold text-ink-soft', (exam.bank_code || '').trim() || 'CBT');
  const badges = el('div', 'flex flex-wrap gap-1.5');
  // A finished exam says so instead of its schedule, which no longer matters to the student.
  if (exam.is_completed) badges.append(badge('Selesai Dikerjakan', 'done'));
  else badges.append(badge(schedule.badge, schedule.tone));
  top.append(code, badges);

  const title = el('h3', 'mt-3 text-lg font-extrabold leading-snug', exam.title);
  const description = el('p', 'mt-1 line-clamp-3 text-sm text-ink-soft', (exam.description || '').trim() || TEXT.defaultDescription);

  const facts = el('ul', 'mt-4 space-y-1.5 text-sm');
  const fact = (iconName, text, label) => {
    const li = el('li', 'flex items-center gap-2');
    const i = icon(`${iconName} w-4 text-center text-brand-600`);
    li.append(i, el('span', 'sr-only', `${label}: `), el('span', '', text));
    return li;
  };
  facts.append(
    fact('fa-calendar-day', schedule.text, 'Jadwal'),
    fact('fa-stopwatch', `${exam.duration_minutes} Menit`, 'Durasi'),
    fact('fa-list-ol', `${exam.questions_count ?? 0} Soal`, 'Jumlah soal'),
  );

  const action = el('button', 'btn mt-5 w-full');
  action.type = 'button';
  if (exam.is_completed) {
    action.className += ' btn-secondary';
    action.disabled = true;
    action.append(icon('fa-circle-check'), document.createTextNode('Ujian Telah Selesai Dilaksanakan'));
  } else if (schedule.past) {
    action.className += ' btn-secondary';
    action.disabled = true;
    action.append(icon('fa-calendar-xmark'), document.createTextNode('Jadwal Ujian Telah Berakhir'));
  } else if (schedule.future) {
    action.className += ' btn-secondary';
    action.disabled = true;
    action.append(icon('fa-hourglass-start'), document.createTextNode('Ujian Belum Dimulai'));
  } else {
    action.className += ' btn-primary';
    action.append(icon('fa-key'), document.createTextNode('Masukkan Token & Mulai'));
    action.addEventListener('click', () => openTokenDialog(exam));
  }

  const body = el('div', 'flex-1');
  body.append(top, title, description, facts);
  item.append(body, action);
  return item;
}

// --- Token dialog -----------------------------------------------------------------

function openTokenDialog(exam) {
  const form = el('form', 'space-y-4');
  form.noValidate = true;

  const summary = el('div', 'rounded-xl bg-page p-4');
  summary.append(el('p', 'font-bold leading-snug', exam.title));
  const meta = el('p', 'mt-1 flex flex-wrap gap-x-4 gap-y-1 text-sm text-ink-soft');
  const metaItem = (iconName, text) => {
    const span = el('span', 'inline-flex items-center gap-1.5');
    span.append(icon(iconName), document.createTextNode(text));
    return span;
  };
  meta.append(metaItem('fa-stopwatch', `${exam.duration_minutes} Menit`), metaItem('fa-list-ol', `${exam.questions_count ?? 0} Soal`));
  summary.append(meta);

  const field = el('div');
  const label = el('label', 'mb-1.5 block text-sm font-semibold', 'Token Ujian');
  label.htmlFor = 'token-input';
  const input = el('input', 'field text-center font-mono text-2xl font-bold uppercase tracking-[0.5em]');
  input.id = 'token-input';
  input.name = 'token';
  input.maxLength = 6;
  input.autocomplete = 'off';
  input.spellcheck = false;
  input.setAttribute('autocapitalize', 'characters');
  input.setAttribute('aria-describedby', 'token-help');
  input.setAttribute('autofocus', '');
  const help = el('p', 'mt-1.5 text-xs text-ink-soft', 'Token terdiri dari 6 karakter dan diberikan oleh pengawas ruang ujian.');
  help.id = 'token-help';
  field.append(label, input, help);

  const error = el('p', 'flex items-start gap-2 rounded-lg bg-danger-soft px-3 py-2 text-sm font-semibold text-danger');
  error.setAttribute('role', 'alert');
  error.id = 'token-error';
  error.hidden = true;

  const actions = el('div', 'flex flex-col-reverse gap-2 sm:flex-row sm:justify-end');
  const cancel = el('button', 'btn btn-secondary', 'Batal');
  cancel.type = 'button';
  const submit = el('button', 'btn btn-primary');
  submit.type = 'submit';
  submit.append(icon('fa-play'), document.createTextNode('Mulai Ujian'));
  actions.append(cancel, submit);
  form.append(summary, field, error, actions);

  const showError = (message) => {
    error.textContent = message;
    error.hidden = false;
    input.setAttribute('aria-invalid', 'true');
    input.focus();
    input.select();
  };

  // Upper-case as the student types, keeping the caret where it was.
  input.addEventListener('input', () => {
    const at = input.selectionStart;
    input.value = input.value.toUpperCase();
    input.setSelectionRange(at, at);
    error.hidden = true;
    input.removeAttribute('aria-invalid');
  });

  const modal = openModal({ title: 'Masukkan Token Ujian', content: form });
  cancel.addEventListener('click', () => modal.close());

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const token = input.value.trim().toUpperCase();
    if (token.length !== 6) {
      showError(TEXT.tokenLength);
      return;
    }
    setBusy(submit, true);
    try {
      const started = await request('/api/student/exams/start', {
        method: 'POST',
        body: { token, username: state.user.username },
        redirectOn401: false,
        fallback: TEXT.tokenFailed,
      });
      sessionStorage.setItem(STORAGE.activeSession, JSON.stringify(started));
      window.location.assign(`/exam.html?session_id=${started.session_id}`);
    } catch (e) {
      setBusy(submit, false);
      if (handleSignedOut(e)) {
        modal.close();
        return;
      }
      showError(e instanceof ApiError ? sentenceCase(e.message) : TEXT.tokenFailed);
    }
  });
}

// --- Start-up -----------------------------------------------------------------------

function start() {
  setLoginPage('/');
  $('footer-year').textContent = String(new Date().getFullYear());
  $('login-form').addEventListener('submit', onLogin);
  $('logout-button').addEventListener('click', onLogout);
  $('toggle-password').addEventListener('click', (event) => {
    const button = event.currentTarget;
    const input = $('login-password');
    const show = input.type === 'password';
    input.type = show ? 'text' : 'password';
    button.setAttribute('aria-pressed', String(show));
    button.setAttribute('aria-label', show ? 'Sembunyikan password' : 'Tampilkan password');
    button.querySelector('i').className = `fa-solid ${show ? 'fa-eye-slash' : 'fa-eye'}`;
  });
  for (const tab of document.querySelectorAll('[role=tab]')) {
    tab.addEventListener('click', () => selectTab(tab.dataset.filter));
    tab.addEventListener('keydown', onTabKey);
  }

  loadSettings().then((settings) => {
    if (settings.app_version) $('footer-version').textContent = `v${settings.app_version}`;
  });

  const user = readStoredStudent();
  if (user) showDashboard(user);
  else showLogin();
}

start();

// A toast for failures nobody caught, so nothing fails silently.
window.addEventListener('unhandledrejection', (event) => {
  if (event.reason instanceof ApiError) toast(sentenceCase(event.reason.message), 'error');
});
