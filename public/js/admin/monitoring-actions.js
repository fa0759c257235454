// The proctor's actions on one or many exam sessions: lock, unlock, reset,
// finish, extra time and the broadcast message. One session goes through its
// own route, several through the batch routes. What cannot be undone asks
// first and says what it will do; every result is reported in the server's
// words.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { confirmDialog, openModal, setBusy, toast } from '../ui.js';
import { formatCount } from './format.js';
import { button, dialogActions, labelled, statusLine } from './form.js';
import { displayName, statusBadge, violationLabel } from './monitoring-view.js';

export const EXTRA_MINUTES = [5, 10, 15, 30];

export const READY_MESSAGES = [
  'Waktu pengerjaan ujian tersisa 10 menit lagi!',
  'Dilarang membuka tab atau aplikasi lain, sistem mencatat pelanggaran!',
  'Pastikan Anda telah mengklik tombol Selesai Ujian sebelum waktu habis.',
];

// What each action does, said before it is done. Lock is undone by unlock,
// so it does not ask; unlock asks because it also clears the violations.
const ACTIONS = {
  lock: { verb: 'Kunci', route: 'lock', fallback: 'Gagal mengunci sesi' },
  unlock: {
    verb: 'Buka kunci', route: 'unlock', fallback: 'Gagal membuka kunci sesi',
    ask: {
      title: 'Buka kunci sesi?',
      message: (n) => `${n} dapat melanjutkan ujian, dan catatan pelanggarannya dihapus sehingga hitungan mulai lagi dari 0.`,
    },
  },
  finish: {
    verb: 'Selesaikan', route: 'finish', fallback: 'Gagal menyelesaikan sesi', danger: true,
    ask: {
      title: 'Selesaikan sesi ujian?',
      message: (n) => `Ujian ${n} diakhiri sekarang dan langsung dinilai. Peserta tidak dapat melanjutkan mengerjakan.`,
    },
  },
  reset: {
    verb: 'Reset', route: 'reset', fallback: 'Gagal mereset sesi', danger: true,
    ask: {
      title: 'Reset sesi ujian?',
      message: (n) => `Sesi ${n} dihapus beserta jawaban, nilai, catatan pelanggaran dan foto webcamnya. Peserta harus memulai ujian dari awal.`,
    },
  },
};

function whom(sessions) {
  return sessions.length === 1
    ? `${displayName(sessions[0])} (${sessions[0].username})`
    : `${formatCount(sessions.length)} peserta terpilih`;
}

/** The confirming button's text: "Selesaikan 12 sesi". */
export function actionLabel(action, count) {
  return `${ACTIONS[action].verb} ${formatCount(count)} sesi`;
}

function send(action, sessions) {
  const spec = ACTIONS[action];
  if (sessions.length === 1) {
    return request(`/api/admin/sessions/${sessions[0].session_id}/${spec.route}`, { method: 'POST', fallback: spec.fallback });
  }
  return request('/api/admin/sessions/batch-action', {
    method: 'POST',
    body: { action, session_ids: sessions.map((s) => s.session_id) },
    fallback: spec.fallback,
  });
}

/**
 * Lock, unlock, finish or reset the given sessions, asking first where the
 * action says so. Resolves true when the server carried it out. onDone
 * refreshes the list and may answer a sentence on what really changed (the
 * server counts the ids it was sent, and a finished session, for one, is
 * never locked).
 */
export async function runAction(action, sessions, { onDone = async () => '' } = {}) {
  const spec = ACTIONS[action];
  if (!spec || sessions.length === 0) return false;
  if (spec.ask) {
    const ok = await confirmDialog({
      title: spec.ask.title,
      message: spec.ask.message(whom(sessions)),
      confirmLabel: actionLabel(action, sessions.length),
      danger: Boolean(spec.danger),
    });
    if (!ok) return false;
  }
  try {
    const result = await send(action, sessions);
    const outcome = await onDone(action, sessions);
    toast([result?.message, outcome].filter(Boolean).join(' '), 'success');
    return true;
  } catch (error) {
    toast(error.message, 'error');
    onDone();
    return false;
  }
}

// --- Extra time ------------------------------------------------------------------

function sendExtraTime(sessions, minutes) {
  if (sessions.length === 1) {
    return request(`/api/admin/sessions/${sessions[0].session_id}/extend-time`, {
      method: 'POST', body: { minutes }, fallback: 'Gagal menambah waktu',
    });
  }
  return request('/api/admin/sessions/batch-extend-time', {
    method: 'POST', body: { session_ids: sessions.map((s) => s.session_id), minutes }, fallback: 'Gagal menambah waktu',
  });
}

/** Extra minutes for the given sessions, chosen from the four usual amounts. */
export function openExtraTime(sessions, { onDone = () => {} } = {}) {
  const content = el('div', 'space-y-4');
  content.append(el('p', 'text-sm text-ink-soft', `Tambahan waktu untuk ${whom(sessions)}. Sesi yang sudah selesai tidak berubah.`));
  const status = statusLine();
  status.classList.add('text-danger', 'font-semibold');
  const choices = el('div', 'grid grid-cols-2 gap-2 sm:grid-cols-4');
  const modal = { close() {} };
  for (const minutes of EXTRA_MINUTES) {
    const choice = button(`+${minutes} menit`, { iconName: 'fa-clock' });
    choice.setAttribute('aria-label', `Tambah ${minutes} menit untuk ${formatCount(sessions.length)} sesi`);
    choice.addEventListener('click', async () => {
      status.textContent = '';
      setBusy(choice, true);
      try {
        const result = await sendExtraTime(sessions, minutes);
        toast(result?.message || `Waktu ditambah ${minutes} menit`, 'success');
        modal.close();
        onDone();
      } catch (error) {
        status.textContent = error.message;
      } finally {
        setBusy(choice, false);
      }
    });
    choices.append(choice);
  }
  const cancel = button('Batal');
  content.append(choices, status, dialogActions(cancel));
  Object.assign(modal, openModal({ title: 'Tambah Waktu Ujian', content }));
  cancel.addEventListener('click', () => modal.close());
}

// --- Broadcast ----------------------------------------------------------------------

/**
 * A message on the students' screens: to the ticked sessions, or to every
 * running session of the chosen exam (of all exams when none is chosen).
 */
export function openBroadcast({ sessions, examId, examTitle, onDone = () => {} }) {
  const form = el('form', 'space-y-4');
  form.noValidate = true;
  const target = sessions.length
    ? `Dikirim ke ${whom(sessions)}.`
    : examId ? `Dikirim ke semua peserta ujian "${examTitle}" yang belum selesai.` : 'Dikirim ke semua peserta semua ujian yang belum selesai.';
  form.append(el('p', 'text-sm text-ink-soft', target));
  const fieldset = el('fieldset', 'space-y-2');
  fieldset.append(el('legend', 'mb-1.5 text-sm font-semibold', 'Pesan siap pakai'));
  const message = el('textarea', 'field min-h-24');
  message.name = 'message';
  message.rows = 3;
  for (const text of READY_MESSAGES) {
    const ready = el('button', 'ready-message');
    ready.type = 'button';
    ready.append(icon('fa-bullhorn text-brand-600'), el('span', '', text));
    ready.addEventListener('click', () => {
      message.value = text;
      message.focus();
    });
    fieldset.append(ready);
  }
  form.append(fieldset, labelled('Isi pesan', message, 'Kosongkan lalu kirim untuk menghapus pesan dari layar peserta.'));
  const status = statusLine();
  status.classList.add('text-danger', 'font-semibold');
  const cancel = button('Batal');
  const save = button('Kirim Pesan', { kind: 'primary', iconName: 'fa-paper-plane', type: 'submit' });
  form.append(status, dialogActions(cancel, save));
  const modal = openModal({ title: 'Kirim Pesan Siaran', content: form });
  modal.panel.classList.add('modal-wide');
  cancel.addEventListener('click', () => modal.close());
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    status.textContent = '';
    setBusy(save, true);
    try {
      const result = await request('/api/admin/sessions/broadcast', {
        method: 'POST',
        body: { exam_id: Number(examId) || 0, session_ids: sessions.map((s) => s.session_id), message: message.value },
        fallback: 'Gagal mengirim pesan siaran',
      });
      toast(result?.message || 'Pesan siaran terkirim', 'success');
      modal.close();
      onDone();
    } catch (error) {
      status.textContent = error.message;
    } finally {
      setBusy(save, false);
    }
  });
}

// --- One session -------------------------------------------------------------------

function detailList(session) {
  const list = el('dl', 'grid grid-cols-[auto_1fr] gap-x-4 gap-y-1.5 text-sm');
  const rows = [
    ['Ujian', session.exam_title],
    ['Kelas / Sekolah', `${session.class_name || '-'} • ${session.school || '-'}`],
    ['Progres', `${formatCount(session.answered_count)} dari ${formatCount(session.total_questions)} soal dijawab`],
    ['Pelanggaran', `${formatCount(session.violations_count)}${session.latest_violation_type ? ` (terakhir: ${violationLabel(session.latest_violation_type)})` : ''}`],
    ['Tambahan waktu', `${formatCount(session.extra_time_minutes)} menit`],
    ['Alamat IP', session.ip_address || '-'],
    ['Pesan siaran', session.broadcast_message || '-'],
  ];
  for (const [term, value] of rows) list.append(el('dt', 'font-semibold text-ink-soft', term), el('dd', 'min-w-0 break-words', value));
  return list;
}

/** Everything a proctor can do to one session, with its details. */
export function openSessionActions(session, { examId, onDone = () => {}, onGallery = () => {} }) {
  const content = el('div', 'space-y-4');
  const head = el('div', 'flex flex-wrap items-center gap-2');
  head.append(el('span', 'font-mono text-sm', session.username), statusBadge(session.status));
  content.append(head, detailList(session));
  const grid = el('div', 'grid gap-2 sm:grid-cols-2');
  const modal = { close() {} };
  const after = (work) => async () => {
    modal.close();
    await work();
  };
  const locked = session.status === 'locked';
  const entries = [
    [locked ? 'Buka Kunci' : 'Kunci Sesi', locked ? 'fa-lock-open' : 'fa-lock', after(() => runAction(locked ? 'unlock' : 'lock', [session], { onDone }))],
    ['Tambah Waktu', 'fa-clock', after(() => openExtraTime([session], { onDone }))],
    ['Kirim Pesan', 'fa-bullhorn', after(() => openBroadcast({ sessions: [session], examId, examTitle: session.exam_title, onDone }))],
    ['Galeri Foto', 'fa-camera', after(() => onGallery(session.session_id))],
    ['Selesaikan', 'fa-flag-checkered', after(() => runAction('finish', [session], { onDone }))],
    ['Reset Sesi', 'fa-rotate-left', after(() => runAction('reset', [session], { onDone }))],
  ];
  for (const [label, iconName, handler] of entries) {
    const node = button(label, { iconName });
    if (label === 'Reset Sesi' || label === 'Selesaikan') node.classList.add('text-danger');
    node.addEventListener('click', handler);
    grid.append(node);
  }
  content.append(grid);
  Object.assign(modal, openModal({ title: `Sesi ${displayName(session)}`, content }));
  modal.panel.classList.add('modal-wide');
}
