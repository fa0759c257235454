// A small exam history for the report screens' tests, made through the API
// as it happens in a school: a bank, an exam, students of two regions and
// three schools, each of whom starts, answers and finishes.
import assert from 'node:assert/strict';
import { ApiClient, STUDENT_PASSWORD } from './harness.mjs';

export const OPTION_TEXTS = [
  ['Semarang', 'Surakarta', 'Magelang', 'Pekalongan'],
  ['Merapi', 'Merbabu', 'Lawu', 'Slamet'],
  ['Bengawan Solo', 'Serayu', 'Progo', 'Bodri'],
  ['Borobudur', 'Prambanan', 'Mendut', 'Sewu'],
];
export const KEYS = ['A', 'B', 'C', 'D'];
export const QUESTION_TEXTS = [
  'Ibu kota Provinsi Jawa Tengah adalah ...',
  'Gunung tertinggi kedua di Jawa Tengah adalah ...',
  'Sungai yang membelah kota Surakarta adalah ...',
  'Candi Buddha terbesar di dunia terletak di Magelang, yaitu candi ...',
];
export const ESSAY_TEXT = 'Jelaskan mengapa <b>kerja bakti</b> penting bagi lingkungan sekolah kita dan berikan contoh kegiatan yang pernah dilakukan di sekolah kalian.';

// Each student's answers to the four choice questions (position or letter in
// any case, '' = not answered) and to the essay.
export const STUDENTS = [
  { username: 'rk001', full_name: 'Ayu Lestari', class_name: 'IX A', school: 'SMPN 1 Kudus', cabang: 'Kab. Kudus', answers: ['0', 'b', 'A', '', 'Menjaga kebersihan.'] },
  { username: 'rk002', full_name: 'Bima Saputra', class_name: '', school: 'SMPN 1 Kudus', cabang: 'Kab. Kudus', answers: ['A', 'B', 'C', 'D', 'Gotong royong.'] },
  { username: 'rk003', full_name: 'Citra Dewi', class_name: 'IX A', school: 'SMPN 2 Kudus', cabang: 'Kab. Kudus', answers: ['A', 'B', 'C', 'A', ''] },
  { username: 'rk004', full_name: 'Dimas Pratama', class_name: 'IX B', school: 'SMPN 1 Demak', cabang: 'Kab. Demak', answers: ['B', 'B', 'A', 'A', ''] },
  { username: 'rk005', full_name: 'Eka Rahma', class_name: 'IX B', school: 'SMPN 1 Demak', cabang: 'Kab. Demak', answers: ['C', 'A', 'A', 'B', ''] },
  { username: 'rk006', full_name: 'Fajar Nugroho', class_name: 'IX B', school: 'SMPN 1 Demak', cabang: 'Kab. Demak', answers: ['A', 'C', 'B', 'C', ''] },
];
// A student of a third region who never took the exam: the overview counts them as absent.
export const ABSENT = { username: 'rk007', full_name: 'Gita Permata', class_name: 'IX C', school: 'SMPN 1 Jepara', cabang: 'Kab. Jepara' };

async function createStudent(admin, student) {
  return admin.expectCreated('/api/admin/students', {
    username: student.username, full_name: student.full_name, class_name: student.class_name, session_group: 'Sesi 1',
    gender: 'L', nisn: '', school: student.school, cabang: student.cabang, password_hash: STUDENT_PASSWORD,
  });
}

async function takeExam(baseUrl, student, token, questionIds) {
  const client = new ApiClient(baseUrl);
  await client.login(student.username, STUDENT_PASSWORD);
  const started = await client.post('/api/student/exams/start', { token, username: student.username });
  assert.equal(started.status, 200, JSON.stringify(started.body));
  const sessionId = started.body.data.session_id;
  const answers = questionIds
    .map((id, i) => ({ question_id: id, selected_answer: student.answers[i] }))
    .filter((a) => a.selected_answer !== '');
  const saved = await client.post('/api/student/answers/save', { session_id: sessionId, answers });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  const finished = await client.post('/api/student/exams/finish', { session_id: sessionId });
  assert.equal(finished.status, 200, JSON.stringify(finished.body));
  return sessionId;
}

/**
 * Replaces the seeded students with this history.
 * @returns {Promise<{exam: object, questionIds: number[], sessions: Map<string, number>}>}
 */
export async function prepareExamHistory(server, admin, { title = 'Ujian Geografi Jawa Tengah', token = 'GEO123' } = {}) {
  await admin.post('/api/admin/students/bulk-delete', { mode: 'all' });
  const bank = await admin.expectCreated('/api/admin/banks', { code: 'GEO9', title: 'Geografi Kelas 9' });
  const questionIds = [];
  for (const [i, text] of QUESTION_TEXTS.entries()) {
    const created = await admin.expectCreated(`/api/admin/banks/${bank.id}/questions`, {
      question_text: text, question_type: 'PG', score_weight: 1, correct_answer: KEYS[i],
      options: JSON.stringify(OPTION_TEXTS[i].map((optionText, n) => ({ key: KEYS[n], text: optionText }))),
    });
    questionIds.push(created.id);
  }
  const essay = await admin.expectCreated(`/api/admin/banks/${bank.id}/questions`, {
    question_text: ESSAY_TEXT, question_type: 'ESY', score_weight: 1, correct_answer: '', options: '',
  });
  questionIds.push(essay.id);
  const exam = await admin.createExam({ title, token, bank_id: bank.id, duration_minutes: 30, randomize_questions: 0, randomize_options: 0 });
  for (const student of [...STUDENTS, ABSENT]) await createStudent(admin, student);
  const sessions = new Map();
  for (const student of STUDENTS) sessions.set(student.username, await takeExam(server.baseUrl, student, token, questionIds));
  return { exam, questionIds, sessions };
}
