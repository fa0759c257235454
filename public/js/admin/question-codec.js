// The question editor's rows and the stored texts of a question (type,
// options as JSON text, key), both ways. The editor offers six types; the
// stored forms are the ones every reader of questions understands.

import { optionLetter } from '../letters.js';

export const EDITOR_TYPES = [
  ['PG', 'Pilihan Ganda Tunggal (PG - 1 Kunci)'],
  ['PGX', 'Pilihan Ganda Kompleks (PGX - Multi Kunci)'],
  ['BNR', 'Benar / Salah (BNR - Pernyataan Berpasangan)'],
  ['JDX', 'Menjodohkan (JDX - Kolom Kiri & Kanan)'],
  ['SKT', 'Isian Singkat (SKT - Pencocokan Teks)'],
  ['ESY', 'Esai / Uraian (ESY - Koreksi Rubrik Guru)'],
];

const TRUE_TOKENS = ['Y', 'B', '1', 'TRUE'];


/** The stored options text as a list; anything unreadable is no options. */
export function parseOptions(text) {
  if (Array.isArray(text)) return text;
  try {
    const list = JSON.parse(text || '[]');
    return Array.isArray(list) ? list.filter((o) => o && typeof o === 'object') : [];
  } catch {
    return [];
  }
}

// A key token names an option by its letter or by its 0-based number.
function tokenIndex(token, options) {
  const text = String(token).trim().toUpperCase();
  const byKey = options.findIndex((o) => String(o.key ?? '').toUpperCase() === text);
  if (byKey >= 0) return byKey;
  if (/^\d$/.test(text)) return Number(text);
  return -1;
}

/** The editor type a stored type is edited as. */
export function editorType(type) {
  if (type === 'JD') return 'JDX';
  if (type === 'essay') return 'ESY';
  if (EDITOR_TYPES.some(([code]) => code === type)) return type;
  return 'PG';
}

/**
 * Stored question → editor state:
 * {type, text, weight, choices: [{text, correct}], statements: [{text, truth}],
 *  pairs: [{left, right}], answer}
 */
export function toEditor(question) {
  const type = editorType(question.question_type);
  const options = parseOptions(question.options);
  const key = String(question.correct_answer ?? '');
  const state = {
    type,
    text: String(question.question_text ?? ''),
    weight: Number(question.score_weight) > 0 ? Number(question.score_weight) : 1,
    choices: [],
    statements: [],
    pairs: [],
    answer: '',
  };
  if (type === 'PG' || type === 'PGX') {
    const chosen = new Set(key.split(',').filter((t) => t.trim()).map((t) => tokenIndex(t, options)));
    state.choices = options.map((o, i) => ({ text: String(o.text ?? ''), correct: chosen.has(i) }));
  } else if (type === 'BNR') {
    const tokens = key.split(',');
    state.statements = options.map((o, i) => ({
      text: String(o.text ?? ''),
      truth: TRUE_TOKENS.includes(String(tokens[i] ?? '').trim().toUpperCase()),
    }));
  } else if (type === 'JDX') {
    const left = options.filter((o) => String(o.key ?? '').endsWith('1'));
    const right = options.filter((o) => !String(o.key ?? '').endsWith('1'));
    const rightByKey = new Map(right.map((o) => [String(o.key ?? '').toUpperCase(), o]));
    const pairedRight = new Map();
    for (const pair of key.split(',')) {
      const [l, r] = pair.split('-').map((s) => String(s ?? '').trim().toUpperCase());
      if (l && r && rightByKey.has(r)) pairedRight.set(l, rightByKey.get(r));
    }
    state.pairs = left.map((o, i) => {
      const match = pairedRight.get(String(o.key ?? '').toUpperCase()) || right[i];
      return { left: String(o.text ?? ''), right: String(match?.text ?? '') };
    });
  } else {
    state.answer = key;
  }
  return state;
}

/**
 * Editor state → the payload of the question routes. Choice rows are
 * lettered A, B, C, … here, on save. Returns {payload} or {error}.
 */
export function fromEditor(state) {
  const text = String(state.text ?? '').trim();
  if (!text) return { error: 'Teks soal wajib diisi.' };
  const weight = Number(state.weight) > 0 ? Number(state.weight) : 1;
  const payload = { question_text: text, question_type: state.type, options: '', correct_answer: '', score_weight: weight };
  if (state.type === 'PG' || state.type === 'PGX') {
    const rows = state.choices.filter((c) => String(c.text ?? '').trim());
    if (rows.length < 2) return { error: 'Isi minimal dua pilihan jawaban.' };
    const options = rows.map((c, i) => ({ key: optionLetter(i), text: c.text.trim() }));
    const keys = rows.map((c, i) => (c.correct ? optionLetter(i) : '')).filter(Boolean);
    if (keys.length === 0) return { error: 'Tandai kunci jawaban.' };
    if (state.type === 'PG' && keys.length > 1) return { error: 'Pilihan ganda tunggal hanya boleh satu kunci.' };
    payload.options = JSON.stringify(options);
    payload.correct_answer = keys.join(',');
  } else if (state.type === 'BNR') {
    const rows = state.statements.filter((s) => String(s.text ?? '').trim());
    if (rows.length === 0) return { error: 'Isi minimal satu pernyataan.' };
    payload.options = JSON.stringify(rows.map((s, i) => ({ key: String(i), text: s.text.trim() })));
    payload.correct_answer = rows.map((s) => (s.truth ? 'Y' : 'N')).join(',');
  } else if (state.type === 'JDX') {
    const rows = state.pairs.filter((p) => String(p.left ?? '').trim() && String(p.right ?? '').trim());
    if (rows.length === 0) return { error: 'Isi minimal satu pasangan kiri dan kanan.' };
    const left = rows.map((p, i) => ({ key: `${optionLetter(i)}1`, text: p.left.trim() }));
    const right = rows.map((p, i) => ({ key: `${optionLetter(i)}2`, text: p.right.trim() }));
    payload.options = JSON.stringify([...left, ...right]);
    payload.correct_answer = rows.map((_, i) => `${optionLetter(i)}1-${optionLetter(i)}2`).join(',');
  } else if (state.type === 'SKT') {
    const answer = String(state.answer ?? '').trim();
    if (!answer) return { error: 'Isi jawaban yang benar untuk isian singkat.' };
    payload.correct_answer = answer;
  } else {
    payload.correct_answer = String(state.answer ?? '').trim();
  }
  return { payload };
}

/**
 * A stored question as the student receives it: the options as a list,
 * true/false statements keyed by their position. The key never goes in.
 */
export function studentView(question) {
  const options = parseOptions(question.options).map((o, i) => ({
    key: question.question_type === 'BNR' ? String(i) : String(o.key ?? ''),
    text: String(o.text ?? ''),
  }));
  return { id: question.id || 0, question_text: question.question_text, question_type: question.question_type, options, score_weight: question.score_weight };
}
