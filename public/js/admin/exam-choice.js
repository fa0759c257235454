// The exam selector of the report screens, filled from the exam list.
import { request } from '../api.js';
import { el } from '../dom.js';
import { toast } from '../ui.js';
import { button, labelled, selectInput, setOptions } from './form.js';

/**
 * Fills a select with the exams, after the given leading entries.
 * @param {HTMLSelectElement} select
 * @param {Array<[string, string]>} leading  entries before the exams, e.g. [['0', 'Semua Ujian']]
 * @returns {Promise<object[]>} the exams
 */
export async function fillExamChoice(select, leading = [], { signal } = {}) {
  const list = await request('/api/admin/exams', { signal, fallback: 'Gagal memuat daftar jadwal ujian' });
  const exams = Array.isArray(list) ? list : [];
  setOptions(select, [...leading, ...exams.map((exam) => [String(exam.id), exam.title])]);
  return exams;
}

/**
 * The toolbar of a report screen: the exam choice (filled from the exam
 * list, a failure told in a toast), a refresh, and the screen's own buttons
 * after it. Choosing an exam and refreshing both call `load`.
 * @param {{leading: Array<[string, string]>, load: () => void, buttons?: HTMLElement[], stopped?: () => boolean}} options
 * @returns {{toolbar: HTMLElement, examChoice: HTMLSelectElement, refresh: HTMLButtonElement}}
 */
export function reportToolbar({ leading, load, buttons = [], stopped = () => false }) {
  const toolbar = el('div', 'card mb-4 flex flex-col gap-3 p-4 lg:flex-row lg:items-end');
  const examChoice = selectInput({ name: 'exam_id', options: leading });
  examChoice.addEventListener('change', load);
  const choice = labelled('Jadwal ujian', examChoice);
  choice.classList.add('min-w-0', 'lg:w-96');
  const refresh = button('Muat Ulang', { iconName: 'fa-rotate' });
  refresh.addEventListener('click', load);
  const actions = el('div', 'flex flex-wrap gap-2');
  actions.append(refresh, ...buttons);
  toolbar.append(choice, actions);
  fillExamChoice(examChoice, leading).catch((error) => !stopped() && toast(error.message, 'error'));
  return { toolbar, examChoice, refresh };
}
