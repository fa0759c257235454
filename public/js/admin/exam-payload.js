// What the exam form sends. A multi-stage exam always has the same three
// stages; the exam's own bank, working time and minimum are derived from
// them, so the student list and the results read a consistent exam.

export const THREE_BANKS_MESSAGE =
  'Pada Mode Multi-Stage, wajib memilih ketiga Bank Soal (Tahap 1 Latihan, Tahap 2 Pokok, dan Tahap 3 Survei).';

export const STAGES = [
  { order: 1, name: 'Tahap 1: Latihan & Simulasi', type: 'practice', label: 'Latihan', minutes: 15, hasBreak: true },
  { order: 2, name: 'Tahap 2: Soal Pokok Ujian', type: 'main', label: 'Soal Pokok', minutes: 60, hasBreak: true },
  { order: 3, name: 'Tahap 3: Survei Karakter', type: 'survey', label: 'Survei', minutes: 20, hasBreak: false },
];

export const DEFAULT_DURATION = 60;

/** A whole number of minutes typed in a field; blank, negative or unreadable gives the fallback. */
export function minutesOf(text, fallback) {
  const value = String(text ?? '').trim();
  if (!/^\d+$/.test(value)) return fallback;
  return Number.parseInt(value, 10);
}

/**
 * The three stages from the typed rows ({bank_id, minutes, min, break} as
 * texts), with the exam's derived duration and minimum.
 */
export function buildStages(rows) {
  const stages = STAGES.map((stage, i) => {
    const row = rows[i] || {};
    const minutes = minutesOf(row.minutes, stage.minutes);
    return {
      stage_order: stage.order,
      stage_name: stage.name,
      stage_type: stage.type,
      bank_id: Number(row.bank_id) || 0,
      duration_minutes: minutes > 0 ? minutes : stage.minutes,
      min_duration_minutes: minutesOf(row.min, 0),
      break_duration_minutes: stage.hasBreak ? minutesOf(row.break, 0) : 0,
    };
  });
  return {
    stages,
    duration: stages.reduce((sum, stage) => sum + stage.duration_minutes, 0),
    minimum: stages[0].min_duration_minutes,
  };
}

/**
 * The request body of the exam form, or {error} when the page itself must
 * refuse (the three banks of a multi-stage exam).
 * @param {object} values the form's values; texts as typed
 * @returns {{body?: object, error?: string}}
 */
export function buildExamBody(values) {
  const body = {
    title: String(values.title || '').trim(),
    description: values.description || '',
    token: String(values.token || '').trim().toUpperCase(),
    start_time: values.start_time || '',
    end_time: values.end_time || '',
    is_active: values.is_active === undefined ? 1 : Number(values.is_active) === 1 ? 1 : 0,
    randomize_questions: values.randomize_questions ? 1 : 0,
    randomize_options: values.randomize_options ? 1 : 0,
    enable_webcam: values.enable_webcam ? 1 : 0,
    enable_lockdown: values.enable_lockdown ? 1 : 0,
    target_classes: [...(values.target_classes || [])],
    is_multistage: values.is_multistage ? 1 : 0,
  };
  if (!values.is_multistage) {
    const duration = minutesOf(values.duration_minutes, DEFAULT_DURATION);
    return {
      body: {
        ...body,
        bank_id: Number(values.bank_id) || 0,
        duration_minutes: duration > 0 ? duration : DEFAULT_DURATION,
        min_duration_minutes: minutesOf(values.min_duration_minutes, 0),
        stages: [],
      },
    };
  }
  const { stages, duration, minimum } = buildStages(values.stages || []);
  if (stages.some((stage) => stage.bank_id <= 0)) return { error: THREE_BANKS_MESSAGE };
  return {
    body: { ...body, bank_id: stages[0].bank_id, duration_minutes: duration, min_duration_minutes: minimum, stages },
  };
}
