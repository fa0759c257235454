// Pieces the regional tabs share: the exam choice, a table cell, the search
// box and the line that says when the data was read.
import { el } from '../dom.js';
import { labelled, selectInput, setOptions, textInput } from '../admin/form.js';
import { cellText } from '../admin/format.js';

/**
 * An exam selector filled from the portal's exam list.
 * @param {{exams: () => Promise<any[]>, first: [string, string], onChange: () => void}} options
 *   `first` is the leading entry (value, label): "all exams" or a prompt.
 */
export function examChoice({ exams, first, onChange }) {
  const select = selectInput({ name: 'exam_id', options: [first] });
  select.addEventListener('change', onChange);
  exams()
    .then((list) => setOptions(select, [first, ...list.map((exam) => [String(exam.id), examLabel(exam)])], first[0]))
    // Without the list the choice keeps its first entry; the tab says why when it loads.
    .catch(() => {});
  return { field: labelled('Jadwal ujian', select), select };
}

function examLabel(exam) {
  const bank = String(exam.bank_title ?? '').trim();
  return bank ? `${exam.title} — ${bank}` : String(exam.title);
}

/** A table cell; a blank value reads "-". */
export function cell(text, className = '') {
  return el('td', className, cellText(text));
}

/** "Diperbarui pukul 10.42.05" */
export function refreshedAt(date = new Date()) {
  return `Diperbarui pukul ${date.toLocaleTimeString('id-ID', { hour: '2-digit', minute: '2-digit', second: '2-digit' })}`;
}

/** A search box that filters as the officer types. */
export function searchBox(label, placeholder, onInput) {
  const input = textInput({ name: 'search', type: 'search', placeholder });
  let timer = 0;
  input.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(onInput, 200);
  });
  return { field: labelled(label, input), input };
}
