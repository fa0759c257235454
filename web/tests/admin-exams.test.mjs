// The exam schedules screen of the administrator portal in Chromium against
// the real server: the list with its search and filters, the standard and
// multi-stage form, switching an exam on and off, a new token, copying the
// token, the remedial copy, essay grading, the attendance list and official
// report, and deleting an exam with and without sessions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  ApiClient, STUDENT_PASSWORD, TIME_ZONE, VIEWPORTS, adminClient, launchBrowser, newPage, screenshot, screenshotDir, skipReason, startServer,
} from './harness.mjs';
import { expectAccessible, loginToPanel, openScreen } from './admin-kit.mjs';

const SCREEN = 'Jadwal Ujian & Token';
const THREE_BANKS = 'Pada Mode Multi-Stage, wajib memilih ketiga Bank Soal (Tahap 1 Latihan, Tahap 2 Pokok, dan Tahap 3 Survei).';
const skip = skipReason() || false;
let server;
let chromium;
let admin;
const banks = {};
const exams = {};

// A student who logs in, enters the exam with its token and, when asked,
// saves answers and finishes. Answers the session id.
async function takeExam({ username, token, answers = [], finish = false }) {
  const student = new ApiClient(server.baseUrl);
  await student.login(username, STUDENT_PASSWORD);
  const started = await student.post('/api/student/exams/start', { token, username });
  assert.equal(started.status, 200, JSON.stringify(started.body));
  const sessionId = started.body.data.session_id;
  if (answers.length) {
    const saved = await student.post('/api/student/answers/save', { session_id: sessionId, answers });
    assert.equal(saved.status, 200, JSON.stringify(saved.body));
  }
  if (finish) assert.equal((await student.post('/api/student/exams/finish', { session_id: sessionId })).status, 200);
  return sessionId;
}

async function listExams() {
  return (await admin.get('/api/admin/exams')).body.data || [];
}

async function examTitled(title) {
  return (await listExams()).find((exam) => exam.title === title);
}

before(async () => {
  if (skip) return;
  server = await startServer();
  admin = await adminClient(server);
  for (const [key, code] of [['math', 'MTK-10'], ['practice', 'LAT-01'], ['main', 'POK-01'], ['survey', 'SRV-01']]) {
    banks[key] = await admin.createBank({ code, title: `Bank ${code}`, questions: 2 });
  }
  await admin.createStudent({ username: 'x1001', full_name: 'Ayu Lestari', class_name: 'X-1' });
  await admin.createStudent({ username: 'x1002', full_name: 'Bagas Pratama', class_name: 'X-1' });
  await admin.createStudent({ username: 'x2001', full_name: 'Citra Dewi', class_name: 'X-2' });
  await admin.createStudent({ username: 'x3001', full_name: 'Dimas Saputra', class_name: 'X-3' });

  // An exam with one finished, one working and one absent student of its classes.
  exams.present = await admin.createExam({ bank_id: banks.math.id, title: 'PTS Matematika', token: 'PTS101', target_classes: ['X-1', 'X-2'] });
  await takeExam({ username: 'x1001', token: 'PTS101', finish: true });
  await takeExam({ username: 'x2001', token: 'PTS101' });

  // An essay of weight 10 beside a multiple-choice question of weight 1.
  banks.essay = await admin.expectCreated('/api/admin/banks', { code: 'ESY-01', title: 'Bahasa Indonesia Essay' });
  const choice = await admin.expectCreated(`/api/admin/banks/${banks.essay.id}/questions`, {
    question_text: 'Sinonim kata <b>cerdas</b> adalah ...', question_type: 'PG',
    options: JSON.stringify([{ key: 'A', text: 'pandai' }, { key: 'B', text: 'lambat' }]), correct_answer: 'A', score_weight: 1,
  });
  const essay = await admin.expectCreated(`/api/admin/banks/${banks.essay.id}/questions`, {
    question_text: 'Jelaskan <i>makna</i> gotong royong dalam kehidupan sekolah.', question_type: 'ESY', options: '',
    correct_answer: 'Kerja sama, saling membantu, tanggung jawab bersama.', score_weight: 10,
  });
  exams.essay = await admin.createExam({ bank_id: banks.essay.id, title: 'Esai Bahasa Indonesia', token: 'ESY101' });
  exams.essaySession = await takeExam({
    username: 'x1002', token: 'ESY101', finish: true,
    answers: [{ question_id: choice.id, selected_answer: 'A' }, { question_id: essay.id, selected_answer: 'Gotong royong berarti bekerja sama membersihkan kelas.' }],
  });

  exams.used = await admin.createExam({ bank_id: banks.math.id, title: 'Ujian Dihapus', token: 'DEL101' });
  const mathQuestions = (await admin.get(`/api/admin/banks/${banks.math.id}/questions`)).body.data;
  await takeExam({ username: 'x3001', token: 'DEL101', answers: [{ question_id: mathQuestions[0].id, selected_answer: 'A' }] });
  exams.unused = await admin.createExam({ bank_id: banks.math.id, title: 'Ujian Kosong', token: 'KSG101' });
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.stop();
});

// A dialog is fixed to the window: the window is what the user sees of it.
async function dialogShot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

const card = (page, title) => page.locator('article[data-exam-id]').filter({ has: page.getByRole('heading', { name: title, exact: true }) });

async function openExams(viewport = VIEWPORTS.desktop) {
  const { context, page } = await newPage(chromium.browser, viewport);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await loginToPanel(page, server.baseUrl);
  await openScreen(page, SCREEN);
  await page.getByText(/dari \d+ jadwal ujian/).waitFor();
  return { context, page, errors };
}

test('exams: standard and multi-stage creation through the form, the three-bank rule, search and filters', { skip }, async () => {
  const { context, page, errors } = await openExams();
  try {
    await expectAccessible(page, 'exams screen');
    await screenshot(page, 'admin-exams-desktop');

    // Standard. Each refusal of the server stays in the dialog in its own words; then
    // the token typed in lower case is sent upper-cased and the ticked class is the target.
    await page.getByRole('button', { name: 'Buat Jadwal Ujian' }).first().click();
    let form = page.getByRole('dialog', { name: 'Buat Jadwal Ujian' });
    await form.getByLabel('Token (6 karakter)').fill('uha10');
    await form.getByRole('button', { name: 'Simpan Jadwal' }).click();
    await form.getByRole('status').getByText('judul ujian tidak boleh kosong').waitFor();
    await form.getByLabel('Judul ujian *').fill('UH Aljabar');
    await form.getByRole('button', { name: 'Simpan Jadwal' }).click();
    await form.getByRole('status').getByText('bank soal ID wajib dipilih').waitFor();
    await form.getByLabel('Bank soal *').selectOption({ label: 'MTK-10 — Bank MTK-10 (2 soal)' });
    await form.getByRole('button', { name: 'Simpan Jadwal' }).click();
    await form.getByRole('status').getByText('token ujian harus persis 6 karakter alfanumerik').waitFor();
    await form.getByLabel('Token (6 karakter)').fill('uha101');
    await form.getByLabel('Durasi ujian (menit)').fill('90');
    await form.getByLabel('X-2', { exact: true }).check();
    await form.getByLabel('Waktu mulai').fill('2026-12-20T07:30');
    await form.getByRole('button', { name: 'Simpan Jadwal' }).click();
    await form.waitFor({ state: 'detached' });
    await card(page, 'UH Aljabar').waitFor();
    const single = await examTitled('UH Aljabar');
    assert.deepEqual(
      [single.token, single.bank_id, single.duration_minutes, single.min_duration_minutes, single.is_multistage, single.target_classes, single.is_active],
      ['UHA101', banks.math.id, 90, 0, 0, 'X-2', 1],
    );
    // The typed minute is the school's local time, and it reads back the same in the form.
    assert.equal(new Date(single.start_time).getTime(), new Date('2026-12-20T07:30:00+07:00').getTime());
    assert.equal(single.end_time, undefined);
    await card(page, 'UH Aljabar').getByRole('button', { name: 'Edit UH Aljabar' }).click();
    form = page.getByRole('dialog', { name: 'Edit Jadwal Ujian' });
    assert.equal(await form.getByLabel('Waktu mulai').inputValue(), '2026-12-20T07:30');
    assert.equal(await form.getByLabel('X-2', { exact: true }).isChecked(), true);
    await form.getByRole('button', { name: 'Batal' }).click();
    // Saved before the bank and class lists have arrived, the exam keeps its bank and classes.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const choiceLists = (url) => ['/api/admin/classes', '/api/admin/banks'].includes(url.pathname);
    await page.route(choiceLists, async (route) => {
      await held;
      await route.continue().catch(() => {});
    });
    await card(page, 'UH Aljabar').getByRole('button', { name: 'Edit UH Aljabar' }).click();
    await form.getByText('Memuat daftar kelas…').waitFor();
    await form.getByRole('button', { name: 'Simpan Perubahan' }).click();
    await form.waitFor({ state: 'detached' });
    const kept = await examTitled('UH Aljabar');
    assert.deepEqual([kept.bank_id, kept.target_classes], [banks.math.id, 'X-2']);
    release();
    await page.unroute(choiceLists);

    // Multi-stage with two banks: refused in the page, nothing sent.
    let posts = 0;
    page.on('request', (r) => r.method() === 'POST' && r.url().endsWith('/api/admin/exams') && posts++);
    await page.getByRole('button', { name: 'Buat Jadwal Ujian' }).first().click();
    form = page.getByRole('dialog', { name: 'Buat Jadwal Ujian' });
    await form.getByLabel('Judul ujian *').fill('ANBK Literasi');
    await form.getByLabel(/^Multi-Stage/).check();
    await form.getByLabel('Bank soal Latihan').selectOption({ label: 'LAT-01 — Bank LAT-01 (2 soal)' });
    await form.getByLabel('Bank soal Soal Pokok').selectOption({ label: 'POK-01 — Bank POK-01 (2 soal)' });
    const derived = form.locator('[data-role=derived-duration]');
    await dialogShot(page, 'admin-exams-form-multistage-top');
    assert.equal(await derived.textContent(), 'Durasi ujian: 95 menit (15 + 60 + 20) · Waktu minimal: 0 menit');
    await form.getByRole('button', { name: 'Simpan Jadwal' }).click();
    await form.getByRole('status').getByText(THREE_BANKS, { exact: true }).waitFor();
    assert.equal(posts, 0);
    await expectAccessible(page, 'multi-stage exam form');
    await dialogShot(page, 'admin-exams-form-multistage');

    // The derived figures follow what is typed: the minimum is the first stage's.
    const stageOne = form.locator('fieldset[data-stage="1"]');
    await stageOne.getByLabel('Minimal (menit)').fill('5');
    await stageOne.getByLabel('Jeda sesudahnya (menit)').fill('10');
    await form.locator('fieldset[data-stage="2"]').getByLabel('Durasi (menit)').fill('70');
    assert.equal(await derived.textContent(), 'Durasi ujian: 105 menit (15 + 70 + 20) · Waktu minimal: 5 menit');
    // Minutes left empty take the stage defaults 15, 60 and 20.
    await form.locator('fieldset[data-stage="2"]').getByLabel('Durasi (menit)').fill('');
    assert.equal(await derived.textContent(), 'Durasi ujian: 95 menit (15 + 60 + 20) · Waktu minimal: 5 menit');
    await form.getByLabel('Bank soal Survei').selectOption({ label: 'SRV-01 — Bank SRV-01 (2 soal)' });
    await form.getByRole('button', { name: 'Simpan Jadwal' }).click();
    await form.waitFor({ state: 'detached' });
    await card(page, 'ANBK Literasi').waitFor();
    const multi = await examTitled('ANBK Literasi');
    assert.deepEqual([multi.is_multistage, multi.bank_id, multi.duration_minutes, multi.min_duration_minutes],
      [1, banks.practice.id, 95, 5]);
    assert.deepEqual(
      multi.stages.map((s) => [s.stage_order, s.stage_name, s.stage_type, s.bank_id, s.duration_minutes, s.min_duration_minutes, s.break_duration_minutes]),
      [
        [1, 'Tahap 1: Latihan & Simulasi', 'practice', banks.practice.id, 15, 5, 10],
        [2, 'Tahap 2: Soal Pokok Ujian', 'main', banks.main.id, 60, 0, 0],
        [3, 'Tahap 3: Survei Karakter', 'survey', banks.survey.id, 20, 0, 0],
      ],
    );

    // Editing shows the stored stages and keeps them when saved unchanged.
    await card(page, 'ANBK Literasi').getByRole('button', { name: 'Edit ANBK Literasi' }).click();
    form = page.getByRole('dialog', { name: 'Edit Jadwal Ujian' });
    assert.equal(await form.getByLabel(/^Multi-Stage/).isChecked(), true);
    assert.equal(await form.locator('fieldset[data-stage="3"]').getByLabel('Bank soal Survei').inputValue(), String(banks.survey.id));
    await form.getByRole('button', { name: 'Simpan Perubahan' }).click();
    await form.waitFor({ state: 'detached' });
    assert.deepEqual((await examTitled('ANBK Literasi')).stages.map((s) => s.duration_minutes), [15, 60, 20]);

    // Filters and search, in the page.
    const shownTitles = () => page.locator('article[data-exam-id] h2').allTextContents();
    const filter = page.getByLabel('Tampilkan');
    await filter.selectOption('multistage');
    assert.deepEqual(await shownTitles(), ['ANBK Literasi']);
    await filter.selectOption('standard');
    assert.ok(!(await shownTitles()).includes('ANBK Literasi'));
    await filter.selectOption('all');
    await page.getByLabel('Cari jadwal').fill('uha101');
    await page.getByText('Menampilkan 1 dari').waitFor();
    assert.deepEqual(await shownTitles(), ['UH Aljabar']);
    await page.getByLabel('Cari jadwal').fill('tidak ada yang cocok');
    await page.getByText(/Tidak ada jadwal yang cocok/).waitFor();
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('exams: switch off and on, a new token after confirmation, and copying the token with and without the clipboard API', { skip }, async () => {
  await admin.createExam({ bank_id: banks.math.id, title: 'Kuis Token', token: 'TKN101' });
  const { context, page } = await openExams();
  try {
    const box = card(page, 'Kuis Token');
    await box.getByRole('button', { name: 'Nonaktifkan Kuis Token' }).click();
    await box.getByText('Nonaktif', { exact: true }).waitFor();
    assert.equal((await examTitled('Kuis Token')).is_active, 0);
    await page.getByLabel('Tampilkan').selectOption('inactive');
    await card(page, 'Kuis Token').waitFor();
    await page.getByLabel('Tampilkan').selectOption('active');
    await card(page, 'Kuis Token').waitFor({ state: 'detached' });
    await page.getByLabel('Tampilkan').selectOption('all');
    // From the keyboard: the redrawn card keeps the focus on the switch.
    await box.getByRole('button', { name: 'Aktifkan Kuis Token' }).focus();
    await page.keyboard.press('Enter');
    await box.getByText('Aktif', { exact: true }).waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Nonaktifkan Kuis Token');
    assert.equal((await examTitled('Kuis Token')).is_active, 1);

    // A new token asks first and says which token stops working.
    await box.getByRole('button', { name: 'Buat token baru Kuis Token' }).click();
    const ask = page.getByRole('dialog', { name: 'Buat token baru?' });
    await ask.getByText(/Token TKN101 untuk "Kuis Token" diganti/).waitFor();
    await expectAccessible(page, 'new token confirmation');
    await ask.getByRole('button', { name: 'Ganti token TKN101' }).click();
    await box.locator('.exam-token').filter({ hasNotText: 'TKN101' }).waitFor();
    const renewed = (await examTitled('Kuis Token')).token;
    assert.match(renewed, /^[A-Z0-9]{6}$/);
    assert.notEqual(renewed, 'TKN101');
    assert.equal(await box.locator('.exam-token').textContent(), renewed);

    // Copying through the clipboard API (127.0.0.1 is a secure page).
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.baseUrl });
    await box.getByRole('button', { name: 'Salin token Kuis Token' }).click();
    await page.getByText(`Token ${renewed} disalin`).first().waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), renewed);

    // On plain http at a LAN address there is no clipboard API: the copy command does it.
    await page.evaluate(() => {
      Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined, configurable: true });
      window.copied = [];
      document.addEventListener('copy', () => window.copied.push(String(document.getSelection())));
    });
    await box.getByRole('button', { name: 'Salin token Kuis Token' }).click();
    await page.waitForFunction(() => window.copied.length === 1);
    assert.deepEqual(await page.evaluate(() => window.copied), [renewed]);
    // The button keeps its focus for the next action.
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Salin token Kuis Token');

    // When the copy command is refused too, the token is shown selected for copying by hand.
    await page.evaluate(() => (document.execCommand = () => false));
    await box.getByRole('button', { name: 'Salin token Kuis Token' }).click();
    const manual = page.getByRole('dialog', { name: 'Salin Token' });
    const field = manual.getByLabel('Token Kuis Token');
    assert.equal(await field.inputValue(), renewed);
    assert.equal(await field.evaluate((input) => input.value.slice(input.selectionStart, input.selectionEnd)), renewed);
    await expectAccessible(page, 'manual token copy dialog');
  } finally {
    await context.close();
  }
});

test('exams: a remedial copy with the proposed title, duration and pass mark', { skip }, async () => {
  await admin.createExam({ bank_id: banks.math.id, title: 'PAS Fisika', token: 'FIS101', duration_minutes: 75, target_classes: ['X-1'] });
  const { context, page } = await openExams();
  try {
    await card(page, 'PAS Fisika').getByRole('button', { name: 'Buat remedial PAS Fisika' }).click();
    const dialog = page.getByRole('dialog', { name: 'Buat Remedial / Susulan' });
    assert.equal(await dialog.getByLabel('Judul jadwal remedial').inputValue(), '[Remedial] PAS Fisika');
    assert.equal(await dialog.getByLabel('Durasi (menit)').inputValue(), '75');
    assert.equal(await dialog.getByLabel('KKM').inputValue(), '75');
    await expectAccessible(page, 'remedial dialog');
    await dialogShot(page, 'admin-exams-remedial');
    await dialog.getByLabel('Token baru').fill('rem777');
    await dialog.getByLabel('Sasaran peserta').selectOption('both');
    await dialog.getByLabel('KKM').fill('70,5');
    let sent = null;
    page.on('request', (r) => r.url().endsWith('/create-remedial') && (sent = r.postDataJSON()));
    await dialog.getByRole('button', { name: 'Buat Jadwal Remedial' }).click();
    await dialog.waitFor({ state: 'detached' });
    await card(page, '[Remedial] PAS Fisika').waitFor();
    const source = await examTitled('PAS Fisika');
    assert.deepEqual(sent, {
      source_exam_id: source.id, kkm: 70.5, mode: 'both', new_title: '[Remedial] PAS Fisika', new_token: 'REM777', duration_minutes: 75,
    });
    const copy = await examTitled('[Remedial] PAS Fisika');
    assert.deepEqual([copy.token, copy.duration_minutes, copy.target_classes, copy.bank_id], ['REM777', 75, 'X-1', banks.math.id]);
    assert.equal(copy.description, 'Remedial/Susulan untuk: PAS Fisika (KKM: 70.5, Mode: both)');
  } finally {
    await context.close();
  }
});

test('exams: essay grading refuses bad scores, asks above the weight, and shows the new total', { skip }, async () => {
  const { context, page } = await openExams();
  try {
    await card(page, 'Esai Bahasa Indonesia').getByRole('button', { name: 'Nilai essay Esai Bahasa Indonesia' }).click();
    const dialog = page.getByRole('dialog', { name: 'Penilaian Essay: Esai Bahasa Indonesia' });
    await dialog.getByText('1 jawaban essay · 0 sudah dinilai').waitFor();
    const item = dialog.locator('.essay-item');
    await item.getByText('Gotong royong berarti bekerja sama membersihkan kelas.').waitFor();
    assert.equal(await item.locator('.essay-question i').textContent(), 'makna');
    await expectAccessible(page, 'essay grading dialog');
    await dialogShot(page, 'admin-exams-essay');

    let grades = 0;
    page.on('request', (r) => r.url().endsWith('/grade-essay') && grades++);
    const score = item.getByLabel('Nilai (0–10)');
    const save = item.getByRole('button', { name: 'Simpan Nilai' });
    for (const typed of ['-1', 'abc', '', '1e2']) {
      await score.fill(typed);
      await save.click();
      await item.getByText('Nilai harus berupa angka minimal 0.', { exact: true }).waitFor();
    }
    // Above the weight: asked first; changing the mind sends nothing.
    await score.fill('12');
    await save.click();
    await item.getByText('Nilai 12 melebihi bobot soal (10). Tetap simpan?').waitFor();
    await item.getByRole('button', { name: 'Ubah nilai' }).click();
    assert.equal(grades, 0);

    await score.fill('7,5');
    await save.click();
    // The multiple-choice answer was right (1) and the essay scores 7.5: 8.5 of 11.
    await item.getByText('Nilai total Bagas Pratama sekarang 8,5 dari 11 (77,3%)').waitFor();
    await dialog.getByText('1 jawaban essay · 1 sudah dinilai').waitFor();
    await dialogShot(page, 'admin-exams-essay-graded');
    const sheet = (await admin.get(`/api/admin/sessions/${exams.essaySession}/details`)).body.data;
    assert.deepEqual([sheet.total_score, sheet.max_score], [8.5, 11]);

    await score.fill('12');
    await save.click();
    await item.getByRole('button', { name: 'Tetap simpan 12' }).click();
    await item.getByText('Nilai total Bagas Pratama sekarang 13 dari 11 (118,2%)').waitFor();
    assert.equal(grades, 2);
  } finally {
    await context.close();
  }
});

test('exams: the attendance list and the official report, previewed and printed', { skip }, async () => {
  const { context, page } = await openExams();
  const day = new Date();
  const weekday = new Intl.DateTimeFormat('id-ID', { weekday: 'long', timeZone: TIME_ZONE }).format(day);
  const date = new Intl.DateTimeFormat('id-ID', { day: 'numeric', month: 'long', year: 'numeric', timeZone: TIME_ZONE }).format(day);
  try {
    await page.evaluate(() => (window.print = () => window.printed.push(document.getElementById('print-area').innerText)));
    await page.evaluate(() => (window.printed = []));

    await card(page, 'PTS Matematika').getByRole('button', { name: 'Cetak daftar hadir PTS Matematika' }).click();
    const attendance = page.getByRole('dialog', { name: 'Daftar Hadir: PTS Matematika' });
    await attendance.getByText('3 peserta pada daftar hadir').waitFor();
    const rows = () => attendance.locator('.doc-table tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((td) => td.innerText.trim())));
    assert.deepEqual(await rows(), [
      ['1', 'x1001', 'Ayu Lestari', 'X-1', '1. ....................', 'Selesai'],
      ['2', 'x1002', 'Bagas Pratama', 'X-1', '2. ....................', 'Belum Hadir'],
      ['3', 'x2001', 'Citra Dewi', 'X-2', '3. ....................', 'Hadir'],
    ]);
    const sheetText = await attendance.locator('.print-page').innerText();
    for (const expected of ['DAFTAR HADIR PESERTA UJIAN BERBASIS KOMPUTER (CBT)', 'SMK / SMA Negeri Indonesia', 'PTS101', 'Bank MTK-10',
      '60 menit', 'X-1, X-2', '3 siswa', `${weekday}, ${date}`, 'Pengawas Ruang Ujian,', 'Proktor CBT,']) {
      assert.ok(sheetText.includes(expected), `attendance list lacks ${expected}`);
    }
    assert.equal(await attendance.locator('.sheet-logo').getAttribute('src'), '/images/kelvane-logo.png');
    await expectAccessible(page, 'attendance dialog');
    await dialogShot(page, 'admin-exams-attendance');
    await attendance.getByLabel('Kelas').selectOption('X-2');
    await attendance.getByText('1 peserta pada daftar hadir').waitFor();
    assert.deepEqual((await rows()).map((r) => r[2]), ['Citra Dewi']);
    await attendance.getByRole('button', { name: 'Cetak Daftar Hadir' }).click();
    const printedList = (await page.evaluate(() => window.printed))[0];
    assert.match(printedList, /DAFTAR HADIR PESERTA UJIAN/);
    assert.match(printedList, /Citra Dewi/);
    await page.emulateMedia({ media: 'print' });
    assert.equal(await page.locator('#panel-view').isVisible(), false);
    assert.equal(await page.locator('#print-area').isVisible(), true);
    await screenshot(page, 'admin-exams-attendance-print');
    await page.emulateMedia({ media: null });
    await attendance.getByRole('button', { name: 'Tutup' }).click();

    await card(page, 'PTS Matematika').getByRole('button', { name: 'Cetak berita acara PTS Matematika' }).click();
    const report = page.getByRole('dialog', { name: 'Berita Acara: PTS Matematika' });
    await report.getByText('2 hadir, 1 tidak hadir dari 3 peserta terdaftar').waitFor();
    assert.equal(await report.getByLabel('Catatan pelaksanaan').inputValue(), 'Ujian berjalan tertib, aman, dan lancar tanpa kendala teknis.');
    assert.equal(await report.getByLabel('Nama pengawas ruang').inputValue(), 'Pengawas Ruang');
    assert.equal(await report.getByLabel('Nama proktor').inputValue(), 'Proktor Utama');
    await report.getByLabel('Nama pengawas ruang').fill('Sri Wahyuni, S.Pd.');
    const page1 = report.locator('.print-page');
    await page1.getByText('Sri Wahyuni, S.Pd.').waitFor();
    const reportText = await page1.innerText();
    for (const expected of ['BERITA ACARA PELAKSANAAN ASESMEN CBT', `Pada hari ini ${weekday}, tanggal ${date}, telah dilaksanakan`,
      'Daftar Siswa Tidak Hadir / Absen:', 'Bagas Pratama (x1002 - X-1)', 'Ujian berjalan tertib, aman, dan lancar tanpa kendala teknis.',
      'Proktor Utama', 'Pengawas Ruang Ujian,', 'Proktor CBT,']) {
      assert.ok(reportText.includes(expected), `report lacks ${expected}`);
    }
    assert.deepEqual(await page1.locator('.sheet-meta dd').allInnerTexts(),
      [': PTS Matematika', ': Bank MTK-10', ': PTS101', ': 60 menit', ': 3 siswa', ': 2 siswa', ': 1 siswa']);
    await expectAccessible(page, 'official report dialog');
    await dialogShot(page, 'admin-exams-report');
    await report.getByRole('button', { name: 'Cetak Berita Acara' }).click();
    const printedReport = (await page.evaluate(() => window.printed))[1];
    assert.match(printedReport, /BERITA ACARA PELAKSANAAN ASESMEN CBT/);
    assert.match(printedReport, /Sri Wahyuni, S\.Pd\./);
    await page.emulateMedia({ media: 'print' });
    await screenshot(page, 'admin-exams-report-print');
    await page.emulateMedia({ media: null });
  } finally {
    await context.close();
  }
});

test('exams: a long attendance list and official report flow over A4 pages', { skip }, async () => {
  for (let n = 1; n <= 45; n++) {
    await admin.createStudent({ username: `xi9${String(n).padStart(3, '0')}`, full_name: `Peserta Kelas Sembilan ${n}`, class_name: 'XI-9' });
  }
  await admin.createExam({ bank_id: banks.math.id, title: 'PAT Kelas XI-9', token: 'PAT109', target_classes: ['XI-9'] });
  const { context, page } = await openExams();
  const pagesPrinted = async () => (await page.pdf({ preferCSSPageSize: true })).toString('latin1').match(/\/Type\s*\/Page[^s]/g).length;
  try {
    await page.evaluate(() => (window.print = () => {}));
    await card(page, 'PAT Kelas XI-9').getByRole('button', { name: 'Cetak daftar hadir PAT Kelas XI-9' }).click();
    const attendance = page.getByRole('dialog', { name: 'Daftar Hadir: PAT Kelas XI-9' });
    await attendance.getByText('45 peserta pada daftar hadir').waitFor();
    await attendance.getByRole('button', { name: 'Cetak Daftar Hadir' }).click();
    assert.ok((await pagesPrinted()) >= 2, '45 students fit on one A4 page');
    await attendance.getByRole('button', { name: 'Tutup' }).click();
    await card(page, 'PAT Kelas XI-9').getByRole('button', { name: 'Cetak berita acara PAT Kelas XI-9' }).click();
    const report = page.getByRole('dialog', { name: 'Berita Acara: PAT Kelas XI-9' });
    await report.getByText('0 hadir, 45 tidak hadir dari 45 peserta terdaftar').waitFor();
    await report.getByRole('button', { name: 'Cetak Berita Acara' }).click();
    assert.equal(await pagesPrinted(), 2, 'the report with 45 absent names takes two A4 pages');
  } finally {
    await context.close();
  }
});

test('exams: an exam with sessions is deleted only after HAPUS; one without asks a plain question', { skip }, async () => {
  const { context, page } = await openExams();
  try {
    await card(page, 'Ujian Dihapus').getByRole('button', { name: 'Hapus Ujian Dihapus' }).click();
    const dialog = page.getByRole('dialog', { name: 'Hapus Jadwal Ujian' });
    await dialog.getByText(/sudah dikerjakan 1 peserta/).waitFor();
    const counts = await dialog.locator('dl dd').allTextContents();
    assert.deepEqual(counts, ['1', '1']);
    const exportLink = dialog.getByRole('link', { name: 'Unduh nilai (XLSX) sebelum menghapus' });
    assert.equal(await exportLink.getAttribute('href'), `/api/admin/results/export-excel?exam_id=${exams.used.id}`);
    const download = await page.request.get(`${server.baseUrl}${await exportLink.getAttribute('href')}`);
    assert.equal(download.status(), 200);
    assert.equal((await download.body()).subarray(0, 2).toString(), 'PK');
    await expectAccessible(page, 'delete exam dialog');
    await dialogShot(page, 'admin-exams-delete');

    const confirm = dialog.getByRole('button', { name: 'Hapus jadwal dan 1 sesi' });
    for (const word of ['', 'HAPU', 'hapus ujian', 'DELETE']) {
      await dialog.getByLabel('Ketik HAPUS untuk melanjutkan').fill(word);
      assert.equal(await confirm.isDisabled(), true, `"${word}" unlocked deletion`);
    }
    await dialog.getByLabel('Ketik HAPUS untuk melanjutkan').fill(' hapus ');
    await confirm.click();
    await dialog.waitFor({ state: 'detached' });
    await card(page, 'Ujian Dihapus').waitFor({ state: 'detached' });
    assert.equal(await examTitled('Ujian Dihapus'), undefined);
    const stats = (await admin.get(`/api/admin/exams/${exams.used.id}/stats`)).body;
    assert.deepEqual([stats.session_count, stats.has_data], [0, false]);

    await card(page, 'Ujian Kosong').getByRole('button', { name: 'Hapus Ujian Kosong' }).click();
    const ask = page.getByRole('dialog', { name: 'Hapus jadwal ujian?' });
    await ask.getByText('Jadwal "Ujian Kosong" (token KSG101) belum pernah dikerjakan dan akan dihapus permanen.').waitFor();
    await ask.getByRole('button', { name: 'Hapus jadwal' }).click();
    await card(page, 'Ujian Kosong').waitFor({ state: 'detached' });
    assert.equal(await examTitled('Ujian Kosong'), undefined);
  } finally {
    await context.close();
  }
});

test('exams: a failure shows the server message', { skip }, async () => {
  const gone = await admin.createExam({ bank_id: banks.math.id, title: 'Ujian Hilang', token: 'HLG101' });
  const { context, page } = await openExams();
  try {
    // Another administrator deleted the exam meanwhile: switching it answers the server's refusal.
    await admin.delete(`/api/admin/exams/${gone.id}`);
    await card(page, 'Ujian Hilang').getByRole('button', { name: 'Nonaktifkan Ujian Hilang' }).click();
    await page.getByRole('alert').getByText(`Gagal mengubah status ujian: exam with ID ${gone.id} not found`).waitFor();
  } finally {
    await context.close();
  }
});

test('exams: the screen and the form on a phone stay within the width', { skip }, async () => {
  const { context, page } = await openExams(VIEWPORTS.phone);
  try {
    const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok((await overflow()) <= 0, 'the screen overflows the phone');
    await expectAccessible(page, 'exams screen on a phone');
    await screenshot(page, 'admin-exams-phone');
    await dialogShot(page, 'admin-exams-phone-top');
    await page.getByRole('button', { name: 'Buat Jadwal Ujian' }).first().click();
    const form = page.getByRole('dialog', { name: 'Buat Jadwal Ujian' });
    await form.getByLabel(/^Multi-Stage/).check();
    assert.ok((await overflow()) <= 0, 'the form overflows the phone');
    await dialogShot(page, 'admin-exams-form-phone');
    await form.getByRole('button', { name: 'Batal' }).click();
    await card(page, 'PTS Matematika').getByRole('button', { name: 'Cetak daftar hadir PTS Matematika' }).click();
    await page.getByRole('dialog', { name: 'Daftar Hadir: PTS Matematika' }).getByText(/peserta pada daftar hadir/).waitFor();
    await dialogShot(page, 'admin-exams-attendance-phone');
    await page.getByRole('dialog').getByRole('button', { name: 'Tutup' }).click();
    await card(page, 'Esai Bahasa Indonesia').getByRole('button', { name: 'Nilai essay Esai Bahasa Indonesia' }).click();
    await page.getByRole('dialog').getByText(/jawaban essay ·/).waitFor();
    assert.ok((await overflow()) <= 0, 'essay grading overflows the phone');
    await dialogShot(page, 'admin-exams-essay-phone');
  } finally {
    await context.close();
  }
});
