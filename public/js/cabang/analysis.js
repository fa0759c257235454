// Analisis Soal: the item statistics of one exam, one row per question.
import { request } from '../api.js';
import { el } from '../dom.js';
import { scrollingTable } from '../admin/data-table.js';
import { formatCount } from '../admin/format.js';
import { twoDecimals } from '../admin/item-analysis-table.js';
import { cell, examChoice } from './parts.js';

const COLUMNS = [
  ['No', 'num'], ['Tipe'], ['Kunci'], ['Menjawab', 'num'], ['Benar', 'num'], ['Tingkat Kesukaran (P)'],
  ['Daya Beda (D)'], ['Kelayakan'],
];

export function mount(container, { exams }) {
  let abort = null;
  const exam = examChoice({ exams, first: ['', 'Pilih jadwal ujian…'], onChange: () => load() });
  const tools = el('div', 'card mb-4 p-4');
  tools.append(exam.field);
  const table = scrollingTable({ label: 'Analisis butir soal', columns: COLUMNS });
  container.append(tools, table.wrap);
  table.showMessage('Pilih jadwal ujian untuk melihat analisis butir soalnya.');

  async function load() {
    if (abort) abort.abort();
    const examId = exam.select.value;
    if (!examId) {
      table.showMessage('Pilih jadwal ujian untuk melihat analisis butir soalnya.');
      return;
    }
    abort = new AbortController();
    table.showMessage('Menghitung analisis butir soal…');
    try {
      const data = await request(`/api/admin/exams/${encodeURIComponent(examId)}/item-analysis`, {
        signal: abort.signal,
        fallback: 'Gagal memuat analisis butir soal',
      });
      const questions = data?.questions || [];
      if (!questions.length) {
        table.showMessage('Belum ada data pengerjaan yang cukup untuk dianalisis.');
        return;
      }
      table.body.replaceChildren(...questions.map(questionRow));
    } catch (error) {
      if (error.name === 'AbortError') return;
      table.showMessage(error.message, true);
    }
  }

  return { stop: () => abort && abort.abort() };
}

function indexCell(value, category) {
  const td = el('td');
  td.append(el('span', 'font-semibold tabular-nums', twoDecimals(value)), el('span', 'ml-2 text-xs text-ink-soft', category || '-'));
  return td;
}

function questionRow(question, index) {
  const tr = el('tr');
  const answered = (Number(question.total_correct) || 0) + (Number(question.total_incorrect) || 0);
  tr.append(
    cell(index + 1, 'num'),
    cell(question.question_type),
    cell(question.correct_answer, 'max-w-48 truncate'),
    cell(formatCount(answered), 'num'),
    cell(formatCount(question.total_correct), 'num'),
    indexCell(question.difficulty_index, question.difficulty_category),
    indexCell(question.discrimination_index, question.discrimination_category),
    cell(question.feasibility_status),
  );
  return tr;
}
