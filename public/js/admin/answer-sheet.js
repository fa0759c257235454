// One student's answer sheet: score, counts, times and every question with
// its options, the student's choice and the key marked. Opened from the
// results table here and reusable by any page that has a session id.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { optionLetter } from '../letters.js';
import { renderRich } from '../rich.js';
import { openModal, toast } from '../ui.js';
import { cellText, formatCount } from './format.js';

export const EMPTY_ANSWER = '(Tidak Menjawab / Kosong)';

/**
 * The stored options text as [{key, text}]: objects keep their key (the
 * letter of their position when they have none), plain strings are lettered.
 */
export function sheetOptions(stored) {
  let list = stored;
  if (!Array.isArray(list)) {
    try {
      list = JSON.parse(String(stored || '') || '[]');
    } catch {
      return [];
    }
  }
  if (!Array.isArray(list)) return [];
  const options = [];
  list.forEach((item, position) => {
    if (typeof item === 'string') options.push({ position, key: optionLetter(position), text: item });
    else if (item && typeof item === 'object') {
      const key = String(item.key ?? '').trim() || optionLetter(position);
      options.push({ position, key, text: String(item.text ?? '') });
    }
  });
  return options;
}

/** Whether a stored answer (or key) names this option: by its key in any case, its 0-based position, or its text. */
export function namesOption(value, option) {
  const text = String(value ?? '').trim();
  if (!text) return false;
  return text.toUpperCase() === option.key.toUpperCase() || text === String(option.position) || text === option.text.trim();
}

/** The option a stored answer points at: a position first, then a key letter in any case. */
export function pointedOption(value, options) {
  const text = String(value ?? '').trim();
  if (/^\d+$/.test(text)) {
    const byPosition = options.find((o) => o.position === Number(text));
    if (byPosition) return byPosition;
  }
  return options.find((o) => o.key.toUpperCase() === text.toUpperCase()) || null;
}

/** An answer or key written out: "B. Jakarta"; empty → the no-answer text; otherwise as stored. */
export function spelledAnswer(value, options, emptyText = EMPTY_ANSWER) {
  const text = String(value ?? '').trim();
  if (!text) return emptyText;
  const option = pointedOption(text, options);
  return option ? `${option.key}. ${option.text}` : text;
}

function timeOfDay(value) {
  const date = new Date(value);
  if (!value || Number.isNaN(date.getTime())) return '-';
  return date.toLocaleString('id-ID', { day: '2-digit', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit' });
}

function fact(label, value) {
  const box = el('div', 'sheet-fact');
  box.append(el('dt', 'text-xs font-semibold text-ink-soft', label), el('dd', 'font-bold tabular-nums', value));
  return box;
}

function optionItem(option, answer, key) {
  const chosen = namesOption(answer, option);
  const correct = namesOption(key, option);
  const item = el('li', 'answer-option');
  if (chosen) item.classList.add('is-chosen');
  if (correct) item.classList.add('is-key');
  item.dataset.key = option.key;
  const letter = el('span', 'answer-option-key', option.key);
  const body = el('div', 'rich');
  renderRich(body, option.text);
  const marks = el('span', 'answer-option-marks');
  if (chosen) {
    const mark = el('span', `answer-mark ${correct ? 'mark-right' : 'mark-wrong'}`);
    mark.append(icon(correct ? 'fa-check' : 'fa-xmark'), el('span', '', 'Jawaban siswa'));
    marks.append(mark);
  }
  if (correct) {
    const mark = el('span', 'answer-mark mark-key');
    mark.append(icon('fa-key'), el('span', '', 'Kunci'));
    marks.append(mark);
  }
  item.append(letter, body, marks);
  return item;
}

function answerItem(item) {
  const options = sheetOptions(item.options);
  const block = el('li', 'answer-item');
  block.dataset.questionId = String(item.question_id);
  const head = el('div', 'flex flex-wrap items-center gap-2');
  const verdict = el('span', `badge ${item.is_correct ? 'bg-ok-soft text-ok' : 'bg-danger-soft text-danger'}`);
  verdict.append(icon(item.is_correct ? 'fa-check' : 'fa-xmark'), el('span', '', item.is_correct ? 'Benar' : 'Salah'));
  head.append(
    el('span', 'font-bold', `Soal ${item.number}`),
    el('span', 'badge bg-brand-50 text-brand-700', cellText(item.question_type)),
    verdict,
    el('span', 'ml-auto text-sm text-ink-soft tabular-nums', `Skor ${item.score} / ${item.score_weight}`),
  );
  const text = el('div', 'rich answer-question');
  renderRich(text, item.question_text);
  block.append(head, text);
  if (options.length) {
    const list = el('ul', 'answer-options');
    list.setAttribute('aria-label', `Opsi soal ${item.number}`);
    list.append(...options.map((option) => optionItem(option, item.student_answer, item.correct_answer)));
    block.append(list);
  }
  const summary = el('dl', 'answer-summary');
  const answerLine = el('div');
  answerLine.dataset.role = 'student-answer';
  answerLine.append(el('dt', '', 'Jawaban siswa:'), el('dd', '', spelledAnswer(item.student_answer, options)));
  const keyLine = el('div');
  keyLine.dataset.role = 'answer-key';
  keyLine.append(el('dt', '', 'Kunci jawaban:'), el('dd', '', spelledAnswer(item.correct_answer, options, '-')));
  summary.append(answerLine, keyLine);
  block.append(summary);
  return block;
}

/** The sheet's content for a loaded StudentExamDetailResponse. */
export function answerSheetContent(detail) {
  const box = el('div', 'space-y-4');
  const facts = el('dl', 'grid grid-cols-2 gap-3 sm:grid-cols-4');
  facts.append(
    fact('Nilai Akhir', `${Number(detail.percentage || 0).toFixed(1)}`),
    fact('Skor', `${detail.total_score} / ${detail.max_score}`),
    fact('Benar / Salah', `${formatCount(detail.correct_count)} / ${formatCount(detail.incorrect_count)}`),
    fact('Status', detail.passed ? 'LULUS' : 'BELUM LULUS'),
    fact('Lama Pengerjaan', cellText(detail.duration_spent)),
    fact('Mulai', timeOfDay(detail.start_time)),
    fact('Selesai', timeOfDay(detail.end_time)),
    fact('Jumlah Soal', formatCount(detail.total_questions)),
  );
  const who = el('p', 'text-sm text-ink-soft', `${detail.username} • ${cellText(detail.class_name)} • ${detail.exam_title}`);
  const list = el('ol', 'answer-list');
  list.append(...(detail.answers || []).map(answerItem));
  if (!(detail.answers || []).length) list.append(el('li', 'text-ink-soft', 'Bank soal ujian ini tidak berisi soal.'));
  box.append(who, facts, list);
  return box;
}

/** Loads and shows the answer sheet of one session. */
export async function openAnswerSheet(sessionId, { title } = {}) {
  let detail;
  try {
    detail = await request(`/api/admin/sessions/${encodeURIComponent(sessionId)}/details`, { fallback: 'Gagal memuat lembar jawaban' });
  } catch (error) {
    toast(error.message, 'error');
    return null;
  }
  const modal = openModal({ title: title || `Lembar Jawaban — ${cellText(detail.full_name)}`, content: answerSheetContent(detail) });
  modal.panel.classList.add('modal-wide', 'modal-sheet');
  return modal;
}
