// Scoring essay answers by hand. Every saved essay answer of the exam gets a
// score field; a saved score regrades the student's session, and the new
// total is read back from the session's answer sheet so the teacher sees
// what the result list will show.
import { request } from '../api.js';
import { el } from '../dom.js';
import { renderRich } from '../rich.js';
import { emptyState, openModal, setBusy, toast } from '../ui.js';
import { formatCount } from './format.js';
import { button, labelled, statusLine, textInput } from './form.js';

export const SCORE_REFUSAL = 'Nilai harus berupa angka minimal 0.';

const decimal = new Intl.NumberFormat('id-ID', { maximumFractionDigits: 2 });
const percent = new Intl.NumberFormat('id-ID', { minimumFractionDigits: 1, maximumFractionDigits: 1 });

/** A typed score ("2,5" or "2.5"), or null when it is not a number of at least 0. */
export function readScore(text) {
  const value = String(text ?? '').trim().replace(',', '.');
  if (!/^\d+(\.\d+)?$|^\.\d+$/.test(value)) return null;
  const score = Number(value);
  return Number.isFinite(score) && score >= 0 ? score : null;
}

async function sessionTotal(sessionId) {
  const sheet = await request(`/api/admin/sessions/${sessionId}/details`, { fallback: 'Gagal membaca nilai total siswa' });
  return `${decimal.format(sheet.total_score)} dari ${decimal.format(sheet.max_score)} (${percent.format(sheet.percentage)}%)`;
}

function answerBlock(item, onGraded) {
  const block = el('article', 'essay-item');
  block.dataset.answerId = String(item.answer_id);
  const who = el('h3', 'font-bold', `${item.student_name || item.student_nis} (${item.student_nis})`);
  const meta = el('p', 'text-xs text-ink-soft', `Kelas ${item.class_name || '-'} · Bobot soal ${decimal.format(item.score_weight)}`);
  const question = el('div', 'rich essay-question');
  renderRich(question, item.question_text);
  const rubric = el('div', 'rich text-sm');
  renderRich(rubric, item.correct_answer || '-');
  const rubricBox = el('div', 'essay-rubric');
  rubricBox.append(el('p', 'text-xs font-bold uppercase text-ink-soft', 'Rubrik / kunci'), rubric);
  const answer = el('p', 'essay-answer', (item.student_answer || '').trim() || '(Tidak Menjawab / Kosong)');
  answer.dir = 'auto';
  const answerBox = el('div');
  answerBox.append(el('p', 'text-xs font-bold uppercase text-ink-soft', 'Jawaban siswa'), answer);

  const form = el('form', 'essay-score');
  form.noValidate = true;
  const score = textInput({ name: 'score', value: item.is_graded ? String(item.score_given) : '' });
  score.inputMode = 'decimal';
  const save = button('Simpan Nilai', { kind: 'primary', iconName: 'fa-floppy-disk', type: 'submit' });
  const row = el('div', 'flex items-end gap-2');
  const field = labelled(`Nilai (0–${decimal.format(item.score_weight)})`, score);
  field.classList.add('min-w-0', 'flex-1', 'sm:flex-none', 'sm:w-40');
  save.classList.add('shrink-0', 'whitespace-nowrap');
  row.append(field, save);
  const status = statusLine();
  const confirmRow = el('div', 'flex flex-wrap gap-2');
  confirmRow.hidden = true;
  const total = el('p', 'text-sm font-semibold text-ok');
  total.dataset.role = 'total';
  total.setAttribute('aria-live', 'polite');
  form.append(row, status, confirmRow, total);
  block.append(who, meta, question, rubricBox, answerBox, form);

  const send = async (value) => {
    confirmRow.hidden = true;
    status.className = 'text-sm';
    status.textContent = '';
    setBusy(save, true);
    try {
      const result = await request('/api/admin/exams/grade-essay', {
        method: 'POST', body: { answer_id: item.answer_id, score: value }, fallback: 'Gagal menyimpan nilai essay',
      });
      status.textContent = result?.message || 'Nilai essay tersimpan';
      total.textContent = `Nilai total ${item.student_name || item.student_nis} sekarang ${await sessionTotal(item.session_id)}`;
      onGraded(item.answer_id, value);
    } catch (error) {
      status.className = 'text-sm font-semibold text-danger';
      status.textContent = error.message;
    } finally {
      setBusy(save, false);
    }
  };

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const value = readScore(score.value);
    status.className = 'text-sm font-semibold text-danger';
    if (value === null) {
      status.textContent = SCORE_REFUSAL;
      score.focus();
      return;
    }
    if (value > Number(item.score_weight)) {
      // Above the weight is allowed (a bonus) but rarely meant: ask first.
      status.textContent = `Nilai ${decimal.format(value)} melebihi bobot soal (${decimal.format(item.score_weight)}). Tetap simpan?`;
      const yes = button(`Tetap simpan ${decimal.format(value)}`, { kind: 'primary' });
      const no = button('Ubah nilai');
      yes.addEventListener('click', () => send(value));
      no.addEventListener('click', () => {
        confirmRow.hidden = true;
        status.textContent = '';
        score.focus();
      });
      confirmRow.replaceChildren(no, yes);
      confirmRow.hidden = false;
      yes.focus();
      return;
    }
    send(value);
  });
  return block;
}

export async function openEssayGrading({ exam }) {
  const box = el('div', 'space-y-4');
  const summary = el('p', 'text-sm text-ink-soft');
  summary.setAttribute('role', 'status');
  summary.textContent = 'Memuat jawaban essay…';
  const list = el('div', 'essay-list');
  box.append(summary, list);
  const modal = openModal({ title: `Penilaian Essay: ${exam.title}`, content: box });
  modal.panel.classList.add('modal-wide', 'modal-print-preview');
  let items = [];
  // An answer counts as graded once its score is above 0, as the server reads it.
  const graded = new Set();
  const count = () => {
    summary.textContent = `${formatCount(items.length)} jawaban essay · ${formatCount(graded.size)} sudah dinilai`;
  };
  const onGraded = (answerId, score) => {
    if (score > 0) graded.add(answerId);
    else graded.delete(answerId);
    count();
  };
  try {
    const data = await request(`/api/admin/exams/${exam.id}/essay-grading`, { fallback: 'Gagal memuat jawaban essay' });
    items = Array.isArray(data) ? data : [];
  } catch (error) {
    toast(error.message, 'error');
    modal.close();
    return;
  }
  if (items.length === 0) {
    summary.textContent = '';
    emptyState(list, {
      icon: 'fa-marker',
      title: 'Belum ada jawaban essay',
      text: 'Jawaban essay muncul di sini setelah peserta mengerjakan soal essay pada ujian ini.',
    });
    return;
  }
  for (const item of items) if (item.is_graded) graded.add(item.answer_id);
  list.replaceChildren(...items.map((item) => answerBlock(item, onGraded)));
  count();
}
