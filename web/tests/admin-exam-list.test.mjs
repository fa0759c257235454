// The exam list's search and its five filters, as the screen applies them in the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FILTERS, matchesFilter, matchesSearch } from '../../public/js/admin/exams.js';

const exams = [
  { id: 1, title: 'PTS Matematika', token: 'MTK101', is_active: 1, is_multistage: 0, bank_code: 'MTK-10', bank_title: 'Aljabar', target_classes: 'X-1,X-2' },
  { id: 2, title: 'ANBK Literasi', token: 'ANB202', is_active: 0, is_multistage: 1, bank_code: 'LAT-01', bank_title: 'Latihan',
    target_classes: '', stages: [{ bank_code: 'POK-01', bank_title: 'Soal Pokok Literasi' }] },
  { id: 3, title: 'Kuis Lama', token: 'KSL303', is_active: 0, is_multistage: 0, bank_code: '', bank_title: '', target_classes: '' },
];
const ids = (keep) => exams.filter(keep).map((exam) => exam.id);

test('the five filters', () => {
  assert.deepEqual(FILTERS.map(([value]) => value), ['all', 'active', 'inactive', 'multistage', 'standard']);
  const expected = { all: [1, 2, 3], active: [1], inactive: [2, 3], multistage: [2], standard: [1, 3] };
  for (const [filter, wanted] of Object.entries(expected)) assert.deepEqual(ids((exam) => matchesFilter(exam, filter)), wanted, filter);
});

test('search: every word must appear in the title, token, banks (stage banks too) or classes, ignoring case', () => {
  const cases = [
    ['', [1, 2, 3]], ['   ', [1, 2, 3]], ['matematika', [1]], ['mtk101', [1]], ['x-2', [1]], ['aljabar', [1]],
    ['pok-01', [2]], ['soal pokok', [2]], ['literasi anb', [2]], ['kuis matematika', []], ['KSL', [3]],
  ];
  for (const [search, wanted] of cases) assert.deepEqual(ids((exam) => matchesSearch(exam, search)), wanted, search);
});
