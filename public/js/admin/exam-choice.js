// The exam selector of the report screens, filled from the exam list.
import { request } from '../api.js';
import { setOptions } from './form.js';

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
