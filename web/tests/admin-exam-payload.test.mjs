// What the exam form sends, for both modes: defaults of blank fields, the
// three fixed stages and the figures derived from them, and the refusal of a
// multi-stage exam without its three banks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { THREE_BANKS_MESSAGE, buildExamBody, buildStages, minutesOf } from '../../public/js/admin/exam-payload.js';

const base = {
  title: '  PAS Matematika ', token: ' pas01x ', start_time: '2026-12-20T07:30', end_time: '', randomize_questions: true,
  randomize_options: false, enable_webcam: false, enable_lockdown: true, target_classes: ['X-1', 'X-2'],
};

test('minutes typed in a field: whole numbers only, anything else takes the fallback', () => {
  for (const [typed, expected] of [['45', 45], [' 7 ', 7], ['0', 0], ['', 15], ['  ', 15], ['-5', 15], ['2.5', 15], ['abc', 15], [undefined, 15]]) {
    assert.equal(minutesOf(typed, 15), expected, JSON.stringify(typed));
  }
});

test('a standard exam: one bank, its own times, no stages, and the shared switches as 0/1', () => {
  const cases = [
    [{ duration_minutes: '90', min_duration_minutes: '30' }, 90, 30],
    [{ duration_minutes: '', min_duration_minutes: '' }, 60, 0],
    [{ duration_minutes: '0', min_duration_minutes: 'x' }, 60, 0],
  ];
  for (const [times, duration, minimum] of cases) {
    const { body, error } = buildExamBody({ ...base, is_multistage: false, bank_id: '7', ...times });
    assert.equal(error, undefined);
    assert.deepEqual(body, {
      title: 'PAS Matematika', description: '', token: 'PAS01X', start_time: '2026-12-20T07:30', end_time: '', is_active: 1,
      randomize_questions: 1, randomize_options: 0, enable_webcam: 0, enable_lockdown: 1, target_classes: ['X-1', 'X-2'],
      is_multistage: 0, bank_id: 7, duration_minutes: duration, min_duration_minutes: minimum, stages: [],
    });
  }
  // An edited exam keeps its state: an inactive one is sent as inactive.
  assert.equal(buildExamBody({ ...base, is_active: 0, bank_id: '7' }).body.is_active, 0);
});

test('a multi-stage exam: the three fixed stages, blank minutes 15/60/20, duration the sum, minimum the first stage', () => {
  const blank = { minutes: '', min: '', break: '' };
  const { body, error } = buildExamBody({
    ...base, is_multistage: true, bank_id: '99', duration_minutes: '30',
    stages: [{ ...blank, bank_id: '3', min: '5', break: '10' }, { ...blank, bank_id: '4' }, { ...blank, bank_id: '5', break: '15' }],
  });
  assert.equal(error, undefined);
  assert.deepEqual([body.is_multistage, body.bank_id, body.duration_minutes, body.min_duration_minutes], [1, 3, 95, 5]);
  assert.deepEqual(body.stages, [
    { stage_order: 1, stage_name: 'Tahap 1: Latihan & Simulasi', stage_type: 'practice', bank_id: 3, duration_minutes: 15, min_duration_minutes: 5, break_duration_minutes: 10 },
    { stage_order: 2, stage_name: 'Tahap 2: Soal Pokok Ujian', stage_type: 'main', bank_id: 4, duration_minutes: 60, min_duration_minutes: 0, break_duration_minutes: 0 },
    // The last stage has no break after it, whatever was typed.
    { stage_order: 3, stage_name: 'Tahap 3: Survei Karakter', stage_type: 'survey', bank_id: 5, duration_minutes: 20, min_duration_minutes: 0, break_duration_minutes: 0 },
  ]);
  const typed = buildStages([{ bank_id: '3', minutes: '10' }, { bank_id: '4', minutes: '0' }, { bank_id: '5', minutes: '25' }]);
  assert.deepEqual([typed.stages.map((s) => s.duration_minutes), typed.duration, typed.minimum], [[10, 60, 25], 95, 0]);
});

test('a multi-stage exam without all three banks is refused before sending', () => {
  for (const banks of [['', '4', '5'], ['3', '', '5'], ['3', '4', ''], ['', '', '']]) {
    const result = buildExamBody({ ...base, is_multistage: true, stages: banks.map((bank_id) => ({ bank_id })) });
    assert.deepEqual(result, { error: THREE_BANKS_MESSAGE }, banks.join('|'));
  }
  assert.equal(THREE_BANKS_MESSAGE,
    'Pada Mode Multi-Stage, wajib memilih ketiga Bank Soal (Tahap 1 Latihan, Tahap 2 Pokok, dan Tahap 3 Survei).');
});
