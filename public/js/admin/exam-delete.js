// Deleting an exam takes its sessions, answers and results with it. The
// usage counts are read first: an exam nobody has taken asks a plain
// question; one with sessions shows what will be lost, offers the results
// as a spreadsheet, and wants the word HAPUS typed in.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { confirmDialog, openModal, setBusy, toast } from '../ui.js';
import { formatCount } from './format.js';
import { button, dialogActions, labelled, statusLine, textInput } from './form.js';

const CONFIRM_WORD = 'HAPUS';

/** The typed word unlocks deletion whatever its case and surrounding spaces. */
export function confirmWordMatches(text) {
  return String(text ?? '').trim().toUpperCase() === CONFIRM_WORD;
}

async function deleteExam(exam) {
  const result = await request(`/api/admin/exams/${exam.id}`, { method: 'DELETE', fallback: 'Gagal menghapus jadwal ujian' });
  toast(result?.message || 'Ujian berhasil dihapus', 'success');
}

async function deleteUnused(exam, onSaved) {
  const ok = await confirmDialog({
    title: 'Hapus jadwal ujian?',
    message: `Jadwal "${exam.title}" (token ${exam.token}) belum pernah dikerjakan dan akan dihapus permanen.`,
    confirmLabel: 'Hapus jadwal',
    danger: true,
  });
  if (!ok) return;
  try {
    await deleteExam(exam);
    onSaved();
  } catch (error) {
    toast(error.message, 'error');
  }
}

function deleteUsed(exam, stats, onSaved) {
  const box = el('div', 'space-y-4');
  const counts = el('dl', 'grid grid-cols-2 gap-3');
  for (const [label, value] of [['Peserta', stats.session_count], ['Jawaban tersimpan', stats.answer_count]]) {
    const cell = el('div', 'rounded-xl border border-line p-3');
    cell.append(el('dt', 'text-xs font-semibold text-ink-soft', label), el('dd', 'text-2xl font-bold tabular-nums', formatCount(value)));
    counts.append(cell);
  }
  const warning = el('p', 'rounded-xl bg-danger-soft p-3 text-sm font-semibold text-danger',
    `Jadwal "${exam.title}" sudah dikerjakan ${formatCount(stats.session_count)} peserta. Menghapusnya ikut menghapus semua sesi, jawaban, dan nilai ujian ini secara permanen.`);
  const exportLink = el('a', 'btn btn-secondary w-full sm:w-auto');
  exportLink.href = `/api/admin/results/export-excel?exam_id=${encodeURIComponent(exam.id)}`;
  exportLink.setAttribute('download', '');
  exportLink.append(icon('fa-file-excel'), el('span', '', 'Unduh nilai (XLSX) sebelum menghapus'));
  const word = textInput({ name: 'confirm', autocomplete: 'off' });
  const status = statusLine();
  status.classList.add('font-semibold', 'text-danger');
  const cancel = button('Batal');
  const confirm = button(`Hapus jadwal dan ${formatCount(stats.session_count)} sesi`, { kind: 'danger', iconName: 'fa-trash-can' });
  confirm.disabled = true;
  box.append(counts, warning, exportLink, labelled(`Ketik ${CONFIRM_WORD} untuk melanjutkan`, word), status, dialogActions(cancel, confirm));

  const modal = openModal({ title: 'Hapus Jadwal Ujian', content: box });
  cancel.addEventListener('click', () => modal.close());
  word.addEventListener('input', () => (confirm.disabled = !confirmWordMatches(word.value)));
  word.focus();
  confirm.addEventListener('click', async () => {
    if (!confirmWordMatches(word.value)) return;
    status.textContent = '';
    setBusy(confirm, true);
    try {
      await deleteExam(exam);
      modal.close();
      onSaved();
    } catch (error) {
      status.textContent = error.message;
    } finally {
      setBusy(confirm, false);
    }
  });
}

export async function openDeleteExam({ exam, onSaved }) {
  let stats;
  try {
    stats = await request(`/api/admin/exams/${exam.id}/stats`, { fallback: 'Gagal membaca data penggunaan ujian' });
  } catch (error) {
    toast(error.message, 'error');
    return;
  }
  if (stats?.has_data || Number(stats?.session_count) > 0) deleteUsed(exam, stats, onSaved);
  else deleteUnused(exam, onSaved);
}
