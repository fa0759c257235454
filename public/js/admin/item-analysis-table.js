// The per-question table of an item analysis and the distractor dialog.
// Reusable: it takes the questions of an analysis and calls back; nothing
// here depends on the screen around it.
import { el, icon } from '../dom.js';
import { openModal } from '../ui.js';
import { scrollingTable } from './data-table.js';
import { cellText, formatCount } from './format.js';

export const NOT_MULTIPLE_CHOICE = 'Soal ini bukan tipe pilihan ganda (PG) dengan opsi tunggal.';
const COLUMNS = [
  ['No', 'num'], ['Tipe', ''], ['Teks Soal', ''], ['Kunci', ''], ['Benar / Salah', 'num'], ['P', 'num'], ['Kategori P', ''],
  ['D', 'num'], ['Kategori D', ''], ['Kelayakan', ''], ['Distraktor', ''], ['Rekomendasi', ''],
];

const VERDICT_TONES = {
  'Sangat Layak': 'bg-ok-soft text-ok',
  Layak: 'bg-info-soft text-info',
  'Perlu Revisi': 'bg-warn-soft text-warn',
  'Tidak Layak': 'bg-danger-soft text-danger',
};
const VERDICT_ICONS = { 'Sangat Layak': 'fa-star', Layak: 'fa-circle-check', 'Perlu Revisi': 'fa-pen', 'Tidak Layak': 'fa-ban' };

/** The question as plain text (its markup dropped), cut to 72 characters + "..." when longer than 75. */
export function shortQuestionText(text) {
  // An inert document: nothing in it loads or runs; only its text is read.
  const parsed = new DOMParser().parseFromString(String(text ?? ''), 'text/html');
  const plain = (parsed.body.textContent || '').replace(/\s+/g, ' ').trim();
  const chars = [...plain];
  return chars.length > 75 ? `${chars.slice(0, 72).join('')}...` : plain;
}

/** 0.456 → "0.46" */
export function twoDecimals(value) {
  const number = Number(value);
  return (Number.isFinite(number) ? number : 0).toFixed(2);
}

export function verdictBadge(status) {
  const badge = el('span', `badge ${VERDICT_TONES[status] || 'bg-page text-ink-soft'}`);
  badge.append(icon(VERDICT_ICONS[status] || 'fa-hourglass'), el('span', '', cellText(status)));
  return badge;
}

/** The distractor dialog of one question: every option with its count and share. */
export function openDistractorDialog(question) {
  const box = el('div', 'space-y-3');
  box.append(el('p', 'text-sm text-ink-soft', `Kunci: ${cellText(question.correct_answer)} • ${formatCount(question.total_participants)} peserta • ${formatCount(question.total_unanswered)} tidak menjawab`));
  const options = Array.isArray(question.distractors) ? question.distractors : [];
  if (options.length === 0) {
    box.append(el('p', 'font-semibold', NOT_MULTIPLE_CHOICE));
  } else {
    const wrap = el('div', 'data-table-wrap');
    wrap.tabIndex = 0;
    wrap.setAttribute('role', 'region');
    wrap.setAttribute('aria-label', `Opsi soal ${question.number}`);
    const table = el('table', 'data-table');
    const headRow = el('tr');
    for (const [name, cls] of [['Opsi', ''], ['Teks Opsi', ''], ['Dipilih', 'num'], ['Persentase', 'num'], ['Kel. Atas', 'num'], ['Kel. Bawah', 'num'], ['Keterangan', '']]) {
      const th = el('th', cls, name);
      th.scope = 'col';
      headRow.append(th);
    }
    const head = el('thead');
    head.append(headRow);
    const body = el('tbody');
    for (const option of options) {
      const tr = el('tr');
      tr.dataset.key = option.key;
      const note = el('td');
      const badge = el('span', `badge ${option.is_correct ? 'bg-ok-soft text-ok' : 'bg-page text-ink-soft'}`);
      badge.append(icon(option.is_correct ? 'fa-key' : 'fa-shuffle'), el('span', '', option.is_correct ? 'Kunci' : 'Pengecoh'));
      note.append(badge);
      tr.append(
        el('td', 'font-bold', option.key),
        el('td', 'whitespace-normal', shortQuestionText(option.text)),
        el('td', 'num', formatCount(option.count)),
        el('td', 'num', `${Number(option.percentage || 0).toFixed(1)}%`),
        el('td', 'num', formatCount(option.upper_count)),
        el('td', 'num', formatCount(option.lower_count)),
        note,
      );
      body.append(tr);
    }
    table.append(head, body);
    wrap.append(table);
    box.append(wrap);
  }
  const modal = openModal({ title: `Analisis Distraktor Soal ${question.number}`, content: box });
  modal.panel.classList.add('modal-wide', 'modal-sheet');
  return modal;
}

/**
 * @param {{onOpenDistractors: (question: object) => void, label?: string}} options
 * @returns {{element: HTMLElement, setQuestions: (list: object[]) => void, showMessage: (text: string, failed?: boolean) => void}}
 */
export function createItemAnalysisTable({ onOpenDistractors = openDistractorDialog, label = 'Analisis butir soal' } = {}) {
  const { wrap, body, showMessage } = scrollingTable({ label, columns: COLUMNS, className: 'max-h-[70vh]' });

  function row(question) {
    const tr = el('tr');
    tr.dataset.questionId = String(question.question_id);
    const text = el('td', 'max-w-xs truncate', shortQuestionText(question.question_text));
    const verdict = el('td');
    verdict.append(verdictBadge(question.feasibility_status));
    const open = el('button', 'icon-button');
    open.type = 'button';
    open.setAttribute('aria-label', `Distraktor soal ${question.number}`);
    open.title = 'Lihat analisis distraktor';
    open.append(icon('fa-chart-simple'));
    open.addEventListener('click', () => onOpenDistractors(question));
    const action = el('td');
    action.append(open);
    tr.append(
      el('td', 'num', String(question.number)),
      el('td', '', cellText(question.question_type)),
      text,
      el('td', 'font-mono', cellText(question.correct_answer)),
      el('td', 'num', `${formatCount(question.total_correct)} / ${formatCount(question.total_incorrect)}`),
      el('td', 'num font-bold', twoDecimals(question.difficulty_index)),
      el('td', '', cellText(question.difficulty_category)),
      el('td', 'num font-bold', twoDecimals(question.discrimination_index)),
      el('td', '', cellText(question.discrimination_category)),
      verdict,
      // The action before the long recommendation, so it is in view without scrolling sideways.
      action,
      el('td', 'recommendation', cellText(question.recommendation)),
    );
    return tr;
  }


  return {
    element: wrap,
    setQuestions(list) {
      const questions = Array.isArray(list) ? list : [];
      if (questions.length === 0) showMessage('Belum ada data pengerjaan yang cukup untuk dianalisis.');
      else body.replaceChildren(...questions.map(row));
    },
    showMessage,
  };
}
