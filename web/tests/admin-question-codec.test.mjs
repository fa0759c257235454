// The question editor's rows and the stored question texts, both ways.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fromEditor, studentView, toEditor } from '../../public/js/admin/question-codec.js';

const base = { text: 'Soal', weight: 2, choices: [], statements: [], pairs: [], answer: '' };

test('saving letters the rows and writes each type\'s key', () => {
  const cases = [
    [{ ...base, type: 'PG', choices: [{ text: 'satu', correct: false }, { text: ' ', correct: false }, { text: 'dua', correct: true }] },
      { options: [{ key: 'A', text: 'satu' }, { key: 'B', text: 'dua' }], correct_answer: 'B' }],
    [{ ...base, type: 'PGX', choices: [{ text: 'a', correct: true }, { text: 'b', correct: false }, { text: 'c', correct: true }] },
      { options: [{ key: 'A', text: 'a' }, { key: 'B', text: 'b' }, { key: 'C', text: 'c' }], correct_answer: 'A,C' }],
    [{ ...base, type: 'BNR', statements: [{ text: 'x', truth: true }, { text: 'y', truth: false }] },
      { options: [{ key: '0', text: 'x' }, { key: '1', text: 'y' }], correct_answer: 'Y,N' }],
    [{ ...base, type: 'JDX', pairs: [{ left: 'Ibu kota', right: 'Jakarta' }, { left: 'Pulau', right: 'Jawa' }] },
      { options: [{ key: 'A1', text: 'Ibu kota' }, { key: 'B1', text: 'Pulau' }, { key: 'A2', text: 'Jakarta' }, { key: 'B2', text: 'Jawa' }], correct_answer: 'A1-A2,B1-B2' }],
    [{ ...base, type: 'SKT', answer: ' Fotosintesis ' }, { options: null, correct_answer: 'Fotosintesis' }],
    [{ ...base, type: 'ESY', answer: '' }, { options: null, correct_answer: '' }],
  ];
  for (const [state, expected] of cases) {
    const { payload, error } = fromEditor(state);
    assert.equal(error, undefined, state.type);
    assert.equal(payload.question_type, state.type);
    assert.equal(payload.score_weight, 2);
    assert.deepEqual(payload.options ? JSON.parse(payload.options) : null, expected.options, state.type);
    assert.equal(payload.correct_answer, expected.correct_answer, state.type);
  }
});

test('saving refuses what a student could not answer', () => {
  const cases = [
    [{ ...base, type: 'PG', text: '  ' }, 'Teks soal wajib diisi.'],
    [{ ...base, type: 'PG', choices: [{ text: 'a', correct: true }] }, 'Isi minimal dua pilihan jawaban.'],
    [{ ...base, type: 'PG', choices: [{ text: 'a', correct: false }, { text: 'b', correct: false }] }, 'Tandai kunci jawaban.'],
    [{ ...base, type: 'PG', choices: [{ text: 'a', correct: true }, { text: 'b', correct: true }] }, 'Pilihan ganda tunggal hanya boleh satu kunci.'],
    [{ ...base, type: 'SKT', answer: ' ' }, 'Isi jawaban yang benar untuk isian singkat.'],
  ];
  for (const [state, message] of cases) assert.equal(fromEditor(state).error, message);
});

test('opening a stored question reads every key form back into rows', () => {
  const pg = toEditor({ question_type: 'PG', options: '[{"key":"A","text":"x"},{"key":"B","text":"y"},{"key":"C","text":"z"}]', correct_answer: '2' });
  assert.deepEqual(pg.choices.map((c) => c.correct), [false, false, true]);
  const imported = toEditor({ question_type: 'multiple_choice', options: '[{"index":0,"key":"A","text":"x"},{"index":1,"key":"B","text":"y"}]', correct_answer: '1' });
  assert.equal(imported.type, 'PG');
  assert.deepEqual(imported.choices.map((c) => c.correct), [false, true]);
  const pgx = toEditor({ question_type: 'PGX', options: '[{"key":"A","text":"x"},{"key":"B","text":"y"},{"key":"C","text":"z"}]', correct_answer: 'c,A' });
  assert.deepEqual(pgx.choices.map((c) => c.correct), [true, false, true]);
  const bnr = toEditor({ question_type: 'BNR', options: '[{"key":"Y","text":"p"},{"key":"N","text":"q"},{"key":"Y","text":"r"}]', correct_answer: 'B,S,true' });
  assert.deepEqual(bnr.statements.map((s) => s.truth), [true, false, true]);
  const jd = toEditor({ question_type: 'JD', options: '[{"key":"A1","text":"a"},{"key":"B1","text":"b"},{"key":"A2","text":"x"},{"key":"B2","text":"y"}]', correct_answer: 'A1-B2,B1-A2' });
  assert.equal(jd.type, 'JDX');
  assert.deepEqual(jd.pairs, [{ left: 'a', right: 'y' }, { left: 'b', right: 'x' }]);
  const broken = toEditor({ question_type: 'PG', options: '{tidak json', correct_answer: 'A', score_weight: 0 });
  assert.deepEqual(broken.choices, []);
  assert.equal(broken.weight, 1);
});

test('the student view keys statements by position and never carries the key', () => {
  const view = studentView({ id: 4, question_type: 'BNR', question_text: 't', options: '[{"key":"Y","text":"p"},{"key":"N","text":"q"}]', correct_answer: 'Y,N' });
  assert.deepEqual(view.options, [{ key: '0', text: 'p' }, { key: '1', text: 'q' }]);
  assert.equal('correct_answer' in view, false);
});
