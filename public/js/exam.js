// The exam player: one session, from its questions to the finish. Answers
// are kept on this device first and sent in the background; the pollers
// follow the proctors; the guards report the student leaving the exam.
import { request, sentenceCase, setLoginPage } from './api.js';
import { el, icon } from './dom.js';
import { toast } from './ui.js';
import { loadSettings } from './settings.js';
import { renderRich } from './rich.js';
import { AnswerBook } from './player/answers.js';
import { anyOverlayOpen, closeMessage, returnFocus, showMessage, trapFocus } from './player/dialogs.js';
import { clock, minutesSeconds, timeOfDay } from './player/format.js';
import { attachGuards, requestFullscreen } from './player/guards.js';
import { drawHeader, isLastStage, showBroadcast, stageName, stageOrder } from './player/header.js';
import { closePalette, countAnswered, countDoubtful, drawPalette, openPalette } from './player/palette.js';
import { forgetKeptPlayer, keepPlayerForOffline, warnBeforeLosingAnswers } from './player/offline.js';
import { forgetSession, readStoredSession, storeSession } from './player/session-store.js';
import { playAlarm, playChime, playUnlockChime } from './player/sounds.js';
import { CAMERA_PROBLEMS, Webcam } from './player/webcam.js';
import { renderWidget } from './player/widgets.js';

const SYNC_INTERVAL_MS = 5000;
const PROCTOR_POLL_MS = 6000;
const LOCK_POLL_MS = 3000;
const DEFAULT_MAX_VIOLATIONS = 5;
const DEFAULT_BREAK_SECONDS = 60;
const VIOLATION_LOCK_REASON = 'Sesi ujian Anda telah dikunci oleh sistem karena melebihi toleransi pelanggaran.';
const TIME_UP_TEXT = 'Waktu ujian telah habis! Jawaban Anda akan otomatis dikirim.';
const FINISHED_TEXT = 'Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!';

const $ = (id) => document.getElementById(id);

const player = {
  sessionId: 0,
  session: null,
  questions: [],
  index: 0,
  book: null,
  widget: null,
  countdownEnd: null,
  minRemaining: 0,
  breakEnd: null,
  inBreak: false,
  violations: 0,
  maxViolations: DEFAULT_MAX_VIOLATIONS,
  finished: false,
  locked: false,
  violationShown: false,
  finishing: false,
  timeIsUp: false,
  extraTime: 0,
  lastBroadcast: '',
  guardsAttached: false,
  webcam: null,
  offlineReady: false,  // a reload would open the exam without the network
  syncing: false,
  syncAgain: false,
  timers: {},
};

// The server's own message when it gave one (with a capital first letter),
// else the fixed text.
function messageOf(error, fallback) {
  const message = error && error.body && typeof error.body.message === 'string' ? error.body.message.trim() : '';
  return sentenceCase(message) || fallback;
}

function stopTimer(name) {
  const timer = player.timers[name];
  if (timer !== undefined) {
    clearInterval(timer);
    clearTimeout(timer);
    delete player.timers[name];
  }
}

function stopAllTimers() {
  for (const name of Object.keys(player.timers)) stopTimer(name);
}

function refreshStoredTimes() {
  // During a break the stored data is left alone: the session data held here
  // still describes the stage before it, and a reload reads the break afresh.
  if (!player.session || player.finished || player.inBreak) return;
  if (player.countdownEnd !== null) {
    player.session.remaining_seconds = Math.max(0, Math.floor((player.countdownEnd - Date.now()) / 1000));
  }
  player.session.min_remaining_seconds = player.minRemaining;
  storeSession(player.session);
}

function leaveToPortal() {
  window.location.assign('/');
}

// ------------------------------------------------------------- settings

function applyPlayerSettings(settings) {
  if (!settings || typeof settings !== 'object') return;
  const max = Number.parseInt(String(settings.max_violations ?? ''), 10);
  if (Number.isInteger(max) && max > 0) player.maxViolations = max;
  // Name, logo and colours are applied by loadSettings; a school without a
  // name shows the application's title.
  if (!String(settings.school_name ?? '').trim() && String(settings.app_title ?? '').trim()) {
    $('school-name').textContent = settings.app_title;
    $('footer-text').textContent = settings.app_title;
  }
}

// ------------------------------------------------------------ save state

function showSaving() {
  $('save-status').dataset.state = 'saving';
  $('save-icon').className = 'fa-solid fa-arrows-rotate fa-spin';
  $('save-label').textContent = 'Menyimpan...';
}

function showSaveState(failed) {
  const book = player.book;
  const last = book && book.lastSavedAt ? `terakhir ${timeOfDay(book.lastSavedAt)}` : '';
  if (failed) {
    $('save-status').dataset.state = 'failed';
    $('save-icon').className = 'fa-solid fa-cloud-arrow-up';
    $('save-label').textContent = 'Gagal sync (offline)';
    const waiting = book ? book.pending.size : 0;
    $('save-detail').textContent = `Belum tersimpan: ${waiting} jawaban${last ? ` · ${last}` : ''}`;
  } else if (book && book.hasPending()) {
    $('save-status').dataset.state = 'saving';
    $('save-icon').className = 'fa-solid fa-arrows-rotate fa-spin';
    $('save-label').textContent = 'Menyimpan...';
  } else {
    $('save-status').dataset.state = 'saved';
    $('save-icon').className = 'fa-solid fa-cloud';
    $('save-label').textContent = 'Tersimpan Otomatis';
    $('save-detail').textContent = book && book.lastSavedAt ? `Tersimpan ${timeOfDay(book.lastSavedAt)}` : '';
  }
}

function setOffline(offline) {
  $('offline-banner').hidden = !offline;
}

// ------------------------------------------------------------------ sync

async function saveItems(items) {
  await request('/api/student/answers/save', {
    method: 'POST',
    body: { session_id: player.sessionId, answers: items },
  });
  player.book.markSent(items);
}

// A 503 (the server or its database busy or away for a moment) or a 429 says
// nothing about the answers: they wait, whole, for the next round.
function isServerBusy(error) {
  return Boolean(error) && (error.status === 503 || error.status === 429);
}

// Sends every waiting question; on failure they stay waiting and are sent
// again on the next round.
async function sync() {
  if (player.finished || !player.book || !player.book.hasPending()) return;
  if (player.syncing) {
    player.syncAgain = true;
    return;
  }
  player.syncing = true;
  const batch = player.book.pendingBatch();
  let failed = false;
  try {
    await saveItems(batch);
    setOffline(false);
  } catch (error) {
    failed = true;
    if (error && error.offline) {
      setOffline(true);
    } else if (batch.length > 1 && !isServerBusy(error)) {
      // The server refused the batch as a whole (it stores all or nothing):
      // send the answers one by one so one bad item cannot hold back the rest.
      failed = false;
      for (const item of batch) {
        try {
          await saveItems([item]);
        } catch {
          failed = true;
        }
      }
    }
  } finally {
    player.syncing = false;
  }
  showSaveState(failed);
  if (player.syncAgain) {
    player.syncAgain = false;
    sync();
  }
}

function onAnswerChange(questionId, text) {
  if (player.finished) return;
  player.book.set(questionId, text);
  showSaving();
  redrawPalette();
}

// ------------------------------------------------------------- questions

function currentQuestion() {
  return player.questions[player.index];
}

function drawQuestion({ focus = false } = {}) {
  const question = currentQuestion();
  const card = $('question-card');
  card.replaceChildren();
  if (!question) return;
  const total = player.questions.length;

  const head = el('div', 'pl-q-head');
  const heading = el('h2', 'pl-q-number', `Soal #${player.index + 1} dari ${total}`);
  heading.id = 'question-heading';
  const meta = el('div', 'pl-q-meta');
  meta.append(el('span', 'pl-q-type', String(question.question_type ?? '')),
    el('span', 'pl-q-weight', `Bobot: ${question.score_weight ?? 0}`));
  head.append(heading, meta);

  const text = el('div', 'pl-q-text rich');
  renderRich(text, question.question_text);

  const widget = el('div', 'pl-widget');
  player.widget = renderWidget(widget, question, player.book.get(question.id),
    (answer) => onAnswerChange(question.id, answer));

  const doubt = el('label', 'pl-doubt');
  const box = el('input');
  box.type = 'checkbox';
  box.id = 'doubt-toggle';
  box.checked = player.book.isDoubtful(question.id);
  box.addEventListener('change', () => {
    player.book.setDoubt(question.id, box.checked);
    redrawPalette();
  });
  // The check box covers the whole labelled control, which is its target;
  // the box seen is drawn beside the flag.
  const mark = el('span', 'pl-doubt-box');
  mark.setAttribute('aria-hidden', 'true');
  mark.append(icon('fa-check'));
  doubt.append(box, mark, icon('fa-flag'), el('span', '', 'Ragu-ragu'));

  card.setAttribute('aria-labelledby', heading.id);
  card.append(head, text, widget, doubt);

  $('prev-button').disabled = player.index === 0;
  $('next-button').disabled = player.index >= total - 1;
  if (focus) card.focus({ preventScroll: false });
}

function goTo(index, { focus = true } = {}) {
  if (index < 0 || index >= player.questions.length) return;
  player.index = index;
  drawQuestion({ focus });
  redrawPalette();
  window.scrollTo({ top: 0 });
  sync();
}

function redrawPalette() {
  drawPalette(player.questions, player.book, player.index, (position) => goTo(position));
}

function toggleDoubt() {
  const box = $('doubt-toggle');
  if (!box) return;
  box.checked = !box.checked;
  box.dispatchEvent(new Event('change'));
}

// ------------------------------------------------------ countdown & lock

function startCountdown(seconds) {
  stopTimer('countdown');
  player.countdownEnd = Date.now() + Math.max(0, Number(seconds) || 0) * 1000;
  tickCountdown();
  if (player.countdownEnd !== null) player.timers.countdown = setInterval(tickCountdown, 1000);
}

function stopCountdown() {
  stopTimer('countdown');
  player.countdownEnd = null;
}

function tickCountdown() {
  if (player.countdownEnd === null) return;
  const left = Math.max(0, Math.floor((player.countdownEnd - Date.now()) / 1000));
  const timer = $('timer');
  $('timer-value').textContent = clock(left);
  timer.dataset.level = left < 300 ? 'danger' : left < 600 ? 'warning' : 'normal';
  timer.setAttribute('aria-label', `Sisa waktu ${clock(left)}`);
  if (left === 0) {
    stopCountdown();
    timeUp();
  }
}

function timeUp() {
  if (player.finished) return;
  player.timeIsUp = true;
  closePalette();
  closeFinishDialog();
  finishNow();
}

// The time-up notice stays on screen while the answers are sent and the
// exam is finished; it cannot be closed meanwhile.
function showTimeUpSending() {
  showMessage('Waktu Habis', TIME_UP_TEXT, {
    icon: 'fa-hourglass-end', detail: 'Mengirim jawaban Anda ke server…', button: 'Mengirim…', busy: true,
  });
}

// A finish at the end of the time that failed: the notice stays, says why,
// and offers to try again (it is also tried again when the network is back).
function showTimeUpFailed(error, message) {
  const detail = error && error.offline
    ? `${message.replace(/[.!]?$/, '.')} Jawaban Anda tetap tersimpan di perangkat ini dan dikirim otomatis begitu koneksi kembali.`
    : message;
  showMessage('Waktu Habis', TIME_UP_TEXT, { icon: 'fa-hourglass-end', detail, button: 'Coba Kirim Lagi' })
    .then(() => { if (!player.finished) finishNow(); });
}

function startMinLock(seconds) {
  stopTimer('minLock');
  player.minRemaining = Math.max(0, Math.floor(Number(seconds) || 0));
  drawMinLock();
  player.timers.minLock = setInterval(() => {
    if (player.minRemaining > 0) player.minRemaining -= 1;
    drawMinLock();
    if (player.minRemaining === 0) stopTimer('minLock');
  }, 1000);
}

function stopMinLock() {
  stopTimer('minLock');
}

function drawMinLock() {
  const badge = $('min-badge');
  const waiting = player.minRemaining > 0;
  badge.hidden = !waiting;
  if (waiting) badge.replaceChildren(icon('fa-lock'), document.createTextNode(`Min: ${minutesSeconds(player.minRemaining)}`));
  $('finish-button').disabled = waiting || player.finishing || player.finished;
}

// ---------------------------------------------------------------- finish

// The control that opened the finish dialog gets the focus back when the
// student returns to the questions.
let finishOpener = null;

function openFinishDialog() {
  if (player.finished || player.finishing) return;
  finishOpener = document.activeElement;
  if (player.minRemaining > 0) {
    const left = player.minRemaining;
    showMessage('Belum Dapat Diselesaikan',
      `Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan tahap ini dalam ${Math.floor(left / 60)} menit ${left % 60} detik lagi.`,
      { icon: 'fa-lock' });
    return;
  }
  const total = player.questions.length;
  const answered = countAnswered(player.questions, player.book);
  $('sum-total').textContent = String(total);
  $('sum-answered').textContent = String(answered);
  $('sum-doubt').textContent = String(countDoubtful(player.questions, player.book));
  $('sum-empty').textContent = String(total - answered);
  if (!isLastStage(player.session)) {
    $('finish-title').textContent = `Konfirmasi Selesai Tahap ${stageOrder(player.session)}`;
    $('finish-question').textContent = `Apakah Anda yakin ingin menyelesaikan ${stageName(player.session)}? Setelah tahap ini selesai, Anda akan masuk ke waktu jeda sebelum tahap berikutnya dimulai.`;
    $('finish-confirm').textContent = `Ya, Selesaikan Tahap ${stageOrder(player.session)}`;
  } else {
    $('finish-title').textContent = 'Konfirmasi Selesai Ujian';
    $('finish-question').textContent = 'Apakah Anda yakin ingin mengakhiri sesi ujian ini? Setelah diselesaikan, Anda tidak dapat mengubah jawaban lagi.';
    $('finish-confirm').textContent = 'Ya, Selesai Ujian';
  }
  $('finish-error').hidden = true;
  $('finish-confirm').disabled = false;
  $('finish-dialog').hidden = false;
  $('finish-cancel').focus();
}

function closeFinishDialog() {
  $('finish-dialog').hidden = true;
}

// "Kembali Mengerjakan" and Escape: back to the questions, and the focus
// to the control that opened the dialog.
function cancelFinishDialog() {
  if ($('finish-dialog').hidden) return;
  closeFinishDialog();
  const opener = finishOpener;
  finishOpener = null;
  returnFocus(opener && opener !== document.body ? opener : $('finish-button'));
}

// Sends every answer held here, then finishes the stage or the exam.
async function finishNow() {
  if (player.finished || player.finishing) return;
  player.finishing = true;
  $('finish-confirm').disabled = true;
  $('finish-confirm').setAttribute('aria-busy', 'true');
  drawMinLock();
  if (player.timeIsUp) showTimeUpSending();
  const everything = player.book.allAnswers();
  try {
    await saveItems(everything);
    setOffline(false);
    showSaveState(false);
  } catch {
    // the finish below reports what matters; the answers stay queued here
  }
  let outcome;
  try {
    outcome = await request('/api/student/exams/finish', { method: 'POST', body: { session_id: player.sessionId } });
  } catch (error) {
    player.finishing = false;
    $('finish-confirm').disabled = false;
    $('finish-confirm').removeAttribute('aria-busy');
    drawMinLock();
    const message = messageOf(error, 'Gagal memproses penyelesaian ujian');
    if (player.timeIsUp) {
      showTimeUpFailed(error, message);
    } else if (!$('finish-dialog').hidden) {
      $('finish-error').textContent = message;
      $('finish-error').hidden = false;
    } else {
      showMessage('Gagal Menyelesaikan', message, { icon: 'fa-circle-exclamation' });
    }
    return;
  }
  player.finishing = false;
  $('finish-confirm').removeAttribute('aria-busy');
  closeFinishDialog();
  if (outcome && outcome.is_stage_transition) {
    enterBreak(Number(outcome.break_duration_seconds) || DEFAULT_BREAK_SECONDS, outcome.next_stage_name || `Tahap ${stageOrder(player.session) + 1}`);
    // A reload during the break reads the state afresh from the server.
    forgetSession();
    return;
  }
  endSession();
  // After the time ran out the finished notice keeps the time-up text above its own.
  await showMessage(player.timeIsUp ? 'Waktu Habis — Ujian Selesai' : 'Ujian Selesai',
    player.timeIsUp ? TIME_UP_TEXT : FINISHED_TEXT,
    { icon: 'fa-circle-check', button: 'Kembali ke Halaman Utama', detail: player.timeIsUp ? FINISHED_TEXT : '' });
  leaveToPortal();
}

// The session is over here: nothing runs any more.
function endSession() {
  player.finished = true;
  stopAllTimers();
  closeOpenMessage();
  if (player.webcam) player.webcam.stop();
  $('lock-screen').hidden = true;
  $('violation-overlay').hidden = true;
  $('break-screen').hidden = true;
  closeFinishDialog();
  drawMinLock();
  forgetSession();
  forgetKeptPlayer();
}

function closeOpenMessage() {
  if (!$('message-dialog').hidden) closeMessage();
}

// ----------------------------------------------------------------- break

function enterBreak(seconds, nextName) {
  stopCountdown();
  stopMinLock();
  player.inBreak = true;
  closeOpenMessage();
  $('break-next').textContent = `Tahap berikutnya: ${nextName}`;
  player.breakEnd = Date.now() + Math.max(0, seconds) * 1000;
  $('break-screen').hidden = false;
  tickBreak();
  stopTimer('break');
  player.timers.break = setInterval(tickBreak, 1000);
  $('break-title').focus();
}

function tickBreak() {
  const left = Math.max(0, Math.ceil((player.breakEnd - Date.now()) / 1000));
  const button = $('break-button');
  $('break-timer').textContent = minutesSeconds(left);
  if (left > 0) {
    button.disabled = true;
    button.textContent = `Tunggu Waktu Jeda (${left}s)`;
  } else {
    stopTimer('break');
    if (button.disabled && button.dataset.busy !== 'true') {
      button.disabled = false;
      button.textContent = 'Masuk ke Tahap Berikutnya Sekarang';
      button.focus();
    }
  }
}

async function startNextStage() {
  const button = $('break-button');
  button.disabled = true;
  button.dataset.busy = 'true';
  let state;
  try {
    state = await request('/api/student/exams/next-stage', { method: 'POST', body: { session_id: player.sessionId } });
  } catch (error) {
    button.dataset.busy = 'false';
    button.disabled = false;
    button.textContent = 'Coba Lagi';
    showMessage('Gagal Melanjutkan', messageOf(error, 'Gagal memulai tahap berikutnya'), { icon: 'fa-circle-exclamation' });
    return;
  }
  button.dataset.busy = 'false';
  player.inBreak = false;
  player.timeIsUp = false;
  $('break-screen').hidden = true;
  applySessionState(state);
  startCountdown(state.remaining_seconds);
  startMinLock(state.min_remaining_seconds);
  goTo(0);
}

// Takes a fresh session state as the player's session: questions, answers
// kept on this device, header.
function applySessionState(state) {
  player.session = state;
  storeSession(state);
  player.questions = Array.isArray(state.questions) ? state.questions : [];
  player.index = 0;
  player.book.restore(state.saved_answers);
  player.extraTime = Number(state.extra_time_minutes) || 0;
  $('palette-grid').replaceChildren();
  drawHeader(player.session);
  showSaveState(false);
}

// ------------------------------------------------------------ violations

// Where the focus was before a warning or the lock screen took it.
let focusBeforeWarning = null;

function rememberFocus() {
  if (!anyOverlayOpen()) focusBeforeWarning = document.activeElement;
}

async function reportViolation(type, details) {
  if (player.finished || player.locked) return;
  rememberFocus();
  player.violationShown = true;
  player.violations += 1;
  playAlarm();
  if (player.webcam) player.webcam.snapshot('violation');
  let reply = null;
  try {
    reply = await request('/api/student/sessions/violation', {
      method: 'POST',
      body: { session_id: player.sessionId, violation_type: type, details },
    });
  } catch {
    // counted here; the lock still follows the local count
  }
  if (player.finished || player.locked) return;
  if (reply && Number.isFinite(Number(reply.total_violations))) player.violations = Number(reply.total_violations);
  const lockedByServer = reply && (reply.is_locked === true || reply.limit_exceeded === true);
  if (lockedByServer || player.violations >= player.maxViolations) {
    $('violation-overlay').hidden = true;
    openLockScreen(VIOLATION_LOCK_REASON);
    return;
  }
  $('violation-text').textContent = details;
  $('violation-count').textContent = `${player.violations} / maks ${player.maxViolations} kali`;
  $('violation-overlay').hidden = false;
  $('violation-ok').focus();
}

function dismissViolation() {
  $('violation-overlay').hidden = true;
  player.violationShown = false;
  returnFocus(focusBeforeWarning);
  requestFullscreen();
}

// ------------------------------------------------------------ lock screen

function openLockScreen(reason) {
  if (player.locked || player.finished) return;
  if ($('violation-overlay').hidden) rememberFocus();
  player.locked = true;
  closePalette();
  closeFinishDialog();
  $('violation-overlay').hidden = true;
  $('lock-reason').textContent = reason;
  $('lock-count').textContent = `${player.violations} dari batas maks ${player.maxViolations} kali`;
  $('lock-time').textContent = timeOfDay(new Date());
  $('lock-screen').hidden = false;
  $('lock-title').focus();
  playAlarm();
  stopTimer('lockPoll');
  player.timers.lockPoll = setInterval(pollLock, LOCK_POLL_MS);
}

async function pollLock() {
  if (!player.locked || player.finished) return;
  try {
    const state = await request('/api/student/sessions/state', { query: { session_id: player.sessionId } });
    if (state && state.status === 'in_progress') unlock();
  } catch {
    // try again on the next round
  }
}

function unlock() {
  if (!player.locked) return;
  player.locked = false;
  player.violationShown = false;
  player.violations = 0;
  stopTimer('lockPoll');
  $('lock-screen').hidden = true;
  returnFocus(focusBeforeWarning);
  playUnlockChime();
  requestFullscreen();
  toast('Kunci ujian telah dibuka oleh Proktor. Selamat melanjutkan ujian!', 'success');
}

// -------------------------------------------------------- proctor poller

async function pollProctor() {
  if (player.finished) return;
  let state;
  try {
    state = await request(`/api/student/sessions/${player.sessionId}`);
  } catch {
    return;  // failures are ignored; the next round tries again
  }
  if (!state || player.finished) return;

  const message = String(state.broadcast_message ?? '').trim();
  if (message && message !== player.lastBroadcast) {
    player.lastBroadcast = message;
    showBroadcast(message);
    playChime();
  } else if (!message) {
    player.lastBroadcast = '';
    showBroadcast('');
  }

  const extra = Number(state.extra_time_minutes) || 0;
  if (extra > player.extraTime) {
    const added = extra - player.extraTime;
    player.extraTime = extra;
    player.session.extra_time_minutes = extra;
    if (!player.inBreak) startCountdown(state.remaining_seconds);
    refreshStoredTimes();
    toast(`Waktu ujian telah ditambahkan +${added} menit oleh Proktor!`, 'info');
    playChime();
  }

  if (state.status === 'locked' && !player.locked) {
    openLockScreen('Sesi Anda telah dikunci oleh Pengawas.');
  } else if (state.status === 'in_progress' && player.locked) {
    unlock();
  } else if (state.status === 'completed' && !player.finished && !player.finishing) {
    endSession();
    await showMessage('Sesi Diakhiri', 'Sesi ujian telah diakhiri oleh Pengawas / Proktor.',
      { icon: 'fa-circle-stop', button: 'Kembali ke Halaman Utama' });
    leaveToPortal();
  }
}

// --------------------------------------------------------------- keyboard

function isTypingTarget(target) {
  if (!(target instanceof Element)) return false;
  if (target.closest('textarea, [contenteditable="true"]')) return true;
  const input = target.closest('input');
  return Boolean(input) && !['radio', 'checkbox', 'button'].includes(input.type);
}

// Inside a group of choices the arrow keys belong to the focused control:
// radios move between their choices, as they do everywhere.
function isInChoiceGroup(target) {
  return target instanceof Element &&
    Boolean(target.closest('[role="radiogroup"], [role="group"], input[type="radio"]'));
}

function onKeydown(event) {
  if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.key === 'Escape' && document.body.classList.contains('pl-palette-open')) {
    closePalette();
    $('palette-open').focus();
    return;
  }
  if (anyOverlayOpen() || player.finished || isTypingTarget(event.target)) return;
  if ((event.key === 'ArrowRight' || event.key === 'ArrowLeft') && isInChoiceGroup(event.target)) return;
  if (event.key === 'ArrowRight') {
    event.preventDefault();
    goTo(player.index + 1);
  } else if (event.key === 'ArrowLeft') {
    event.preventDefault();
    goTo(player.index - 1);
  } else if (/^[a-z]$/i.test(event.key)) {
    const position = event.key.toUpperCase().charCodeAt(0) - 65;
    if (event.key.toUpperCase() === 'R' && (event.shiftKey || !hasOptionAt(position))) {
      event.preventDefault();
      toggleDoubt();
    } else if (player.widget && player.widget.chooseLetter) {
      if (player.widget.chooseLetter(position)) event.preventDefault();
    }
  }
}

function hasOptionAt(position) {
  const question = currentQuestion();
  return Boolean(question && player.widget && player.widget.chooseLetter && (question.options || []).length > position);
}

// ---------------------------------------------------------------- start-up

async function loadSession() {
  const params = new URLSearchParams(window.location.search);
  const wanted = Number.parseInt(params.get('session_id') || '', 10);
  const stored = readStoredSession();
  const storedUsable = stored && Array.isArray(stored.questions) && stored.questions.length > 0;
  if (Number.isInteger(wanted) && wanted > 0) {
    if (storedUsable && Number(stored.session_id) === wanted) return stored;
    const state = await request(`/api/student/sessions/${wanted}`);
    storeSession(state);
    return state;
  }
  return stored;
}

function wireControls() {
  $('prev-button').addEventListener('click', () => goTo(player.index - 1));
  $('next-button').addEventListener('click', () => goTo(player.index + 1));
  $('palette-open').addEventListener('click', () => openPalette(player.index));
  $('palette-close').addEventListener('click', () => { closePalette(); $('palette-open').focus(); });
  $('palette-backdrop').addEventListener('click', () => { closePalette(); $('palette-open').focus(); });
  $('finish-button').addEventListener('click', openFinishDialog);
  $('finish-cancel').addEventListener('click', cancelFinishDialog);
  $('finish-confirm').addEventListener('click', finishNow);
  $('violation-ok').addEventListener('click', dismissViolation);
  $('break-button').addEventListener('click', startNextStage);
  $('message-ok').addEventListener('click', closeMessage);
  document.addEventListener('keydown', onKeydown);
  document.addEventListener('keydown', trapFocus);
  window.addEventListener('online', () => {
    setOffline(false);
    // A finish at the end of the time that failed for want of a network is
    // tried again as soon as the network is back.
    if (player.timeIsUp && !player.finished) finishNow(); else sync();
  });
  window.addEventListener('offline', () => setOffline(true));
  window.addEventListener('pagehide', refreshStoredTimes);
  // Dialogs that the student may close answer Escape.
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    if (!$('finish-dialog').hidden && !player.finishing) cancelFinishDialog();
  });
}

// The student is told when the exam wants the camera and gets none; the
// exam itself goes on.
function showCameraProblem(problem) {
  const text = CAMERA_PROBLEMS[problem];
  if (!text) return;
  $('camera-problem-text').textContent = text;
  $('camera-banner').hidden = false;
}

async function start() {
  setLoginPage('/');
  wireControls();
  const settings = loadSettings().then(applyPlayerSettings).catch(() => {});

  let session;
  try {
    session = await loadSession();
  } catch (error) {
    $('loading').hidden = true;
    if (error && error.offline) {
      await showMessage('Tidak Dapat Terhubung', 'Tidak dapat terhubung ke server. Periksa koneksi jaringan, lalu coba lagi.',
        { icon: 'fa-wifi', button: 'Coba Lagi' });
      window.location.reload();
      return;
    }
    session = null;
  }
  await settings;
  $('loading').hidden = true;
  if (!session) {
    await showMessage('Sesi Tidak Ditemukan', 'Sesi ujian tidak ditemukan. Anda akan dialihkan ke halaman utama.',
      { icon: 'fa-circle-exclamation' });
    leaveToPortal();
    return;
  }
  player.session = session;
  player.sessionId = Number(session.session_id);
  if (session.status === 'completed') {
    player.finished = true;
    forgetSession();
    await showMessage('Ujian Selesai', 'Sesi ujian ini telah selesai dan tidak dapat dikerjakan lagi.',
      { icon: 'fa-circle-check', button: 'Kembali ke Halaman Utama' });
    leaveToPortal();
    return;
  }

  player.questions = Array.isArray(session.questions) ? session.questions : [];
  drawHeader(player.session);
  if (player.questions.length === 0) {
    $('empty-panel').hidden = false;
    return;
  }

  player.book = new AnswerBook(player.sessionId);
  player.book.restore(session.saved_answers);
  player.extraTime = Number(session.extra_time_minutes) || 0;
  player.lastBroadcast = String(session.broadcast_message ?? '').trim();
  showBroadcast(player.lastBroadcast);

  $('player-main').hidden = false;
  drawQuestion();
  redrawPalette();
  showSaveState(false);

  if (session.stage_status === 'break') {
    enterBreak(Number(session.break_remaining_seconds) || DEFAULT_BREAK_SECONDS, stageName(player.session));
  } else {
    startCountdown(session.remaining_seconds);
    startMinLock(session.min_remaining_seconds);
  }

  if (session.enable_lockdown === undefined || Number(session.enable_lockdown) === 1) {
    if (!player.guardsAttached) {
      player.guardsAttached = true;
      attachGuards({
        finished: () => player.finished,
        locked: () => player.locked,
        violationShown: () => player.violationShown,
        asking: () => Boolean(player.webcam && player.webcam.asking),
      }, reportViolation);
    }
    requestFullscreen();
  }
  if (session.status === 'locked') openLockScreen(VIOLATION_LOCK_REASON);

  if (Number(session.enable_webcam) === 1) {
    player.webcam = new Webcam((eventType, picture) => request('/api/student/sessions/snapshot', {
      method: 'POST',
      body: { session_id: player.sessionId, event_type: eventType, image_base64: picture },
    }));
    player.webcam.start($('camera-indicator')).then(showCameraProblem);
  }

  keepPlayerForOffline().then((kept) => {
    player.offlineReady = kept;
    document.documentElement.dataset.offlineReady = String(kept);
  });
  warnBeforeLosingAnswers(() => !player.offlineReady && !player.finished && Boolean(player.book)
    && player.book.hasPending() && (!navigator.onLine || !$('offline-banner').hidden));

  player.timers.sync = setInterval(() => { sync(); refreshStoredTimes(); }, SYNC_INTERVAL_MS);
  player.timers.poller = setInterval(pollProctor, PROCTOR_POLL_MS);
  sync();
}

start();
