// The regional officers' portal in Chromium against the real server: login
// and its refusals, resuming from the stored record, the header of a
// restricted and an unrestricted officer, the five tabs with the region rule
// applied in the page, the radar's polling and actions, and the exports.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import {
  ApiClient, STUDENT_PASSWORD, VIEWPORTS, adminClient, launchBrowser, newPage, screenshot, skipReason, startServer, trackTraffic,
} from './harness.mjs';
import { expectAccessible } from './admin-kit.mjs';

const skip = skipReason() || false;
const OFFICER_PASSWORD = 'uji-pengawas-wil';
const TOKEN = 'WIL123';
let server;
let chromium;
let admin;
let exam;
const sessions = new Map();

// Kota Semarang's officer is the one under test. The server's region match
// is loose ("semarang" anywhere): "Kab. Semarang" shares the district core and
// stays on the radar, "Semarang Raya" does not and is dropped by the page.
const STUDENTS = [
  { username: 'wil01', full_name: 'Anisa Rahma', school: 'SMAN 1 Semarang', cabang: 'Kota Semarang', finish: true },
  { username: 'wil02', full_name: 'Bagus Prakoso', school: 'SMAN 1 Semarang', cabang: 'Kota Semarang', lock: true },
  { username: 'wil03', full_name: 'Cahya Putri', school: 'SMAN 3 Semarang', cabang: 'Kota Semarang' },
  { username: 'wil04', full_name: 'Dewi Ungaran', school: 'SMAN 1 Ungaran', cabang: 'Kab. Semarang' },
  { username: 'wil05', full_name: 'Eko Raya', school: 'SMA Semarang Raya', cabang: 'Semarang Raya' },
  { username: 'wil06', full_name: 'Fitri Kudus', school: 'SMAN 1 Kudus', cabang: 'Kab. Kudus', finish: true },
];

async function startSession(student) {
  const client = new ApiClient(server.baseUrl);
  await client.login(student.username, STUDENT_PASSWORD);
  const started = await client.post('/api/student/exams/start', { token: TOKEN, username: student.username });
  assert.equal(started.status, 200, JSON.stringify(started.body));
  const sessionId = started.body.data.session_id;
  const questions = started.body.data.questions || [];
  if (questions.length) await client.post('/api/student/answers/save', { session_id: sessionId, answers: [{ question_id: questions[0].id, selected_answer: 'A' }] });
  if (student.finish) assert.equal((await client.post('/api/student/exams/finish', { session_id: sessionId })).status, 200);
  return sessionId;
}

before(async () => {
  if (skip) return;
  server = await startServer({ env: { OFFICER_DEFAULT_PASSWORD: OFFICER_PASSWORD } });
  admin = await adminClient(server);
  await admin.post('/api/admin/students/bulk-delete', { mode: 'all' });
  const bank = await admin.createBank({ code: 'WIL-1', title: 'Matematika Wilayah', questions: 3 });
  exam = await admin.createExam({ title: 'Asesmen Wilayah 2026', token: TOKEN, bank_id: bank.id, randomize_questions: 0, randomize_options: 0 });
  for (const s of STUDENTS) {
    await admin.expectCreated('/api/admin/students', {
      username: s.username, full_name: s.full_name, class_name: 'XII IPA 1', session_group: 'Sesi 1', gender: 'P', nisn: '',
      school: s.school, cabang: s.cabang, password_hash: STUDENT_PASSWORD,
    });
    sessions.set(s.username, await startSession(s));
    if (s.lock) assert.equal((await admin.post(`/api/admin/sessions/${sessions.get(s.username)}/lock`, {})).status, 200);
  }
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.stop();
});

async function login(page, username, password = OFFICER_PASSWORD) {
  await page.goto(`${server.baseUrl}/cabang`);
  await page.getByRole('heading', { name: 'Masuk Pengawas Wilayah' }).waitFor();
  await page.getByLabel('Username').fill(` ${username} `);
  await page.getByLabel('Kata sandi').fill(password);
  await page.getByRole('button', { name: 'Masuk', exact: true }).click();
}

async function openTab(page, name) {
  await page.getByRole('tab', { name }).click();
  await page.getByRole('heading', { level: 1, name }).waitFor();
}

const rowTexts = (page) => page.locator('#tab-panel tbody tr').evaluateAll((rows) => rows.map((r) => [...r.cells].map((c) => c.textContent.trim())));
const pageOverflow = (page) => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);

test('the login refuses wrong passwords and other roles, and a stored record decides the first screen', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    // The first load stays small and comes from this server alone.
    const traffic = trackTraffic(page);
    await page.goto(`${server.baseUrl}/cabang.html`, { waitUntil: 'networkidle' });
    const bytes = await traffic.transferredBytes();
    assert.ok(bytes < 1024 * 1024, `${bytes} bytes`);
    assert.deepEqual(traffic.failures(), []);

    await login(page, 'mon_semarang', 'salah');
    await page.locator('#login-error').getByText(/salah/i).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('cbt_cabang')), null);
    assert.equal(await page.getByRole('link', { name: 'Masuk ke Portal Admin' }).getAttribute('href'), '/admin.html');
    await expectAccessible(page, 'login');
    await screenshot(page, 'cabang-login-1366x768');

    await login(page, 'wil03', STUDENT_PASSWORD);
    await page.getByText('Akun ini tidak memiliki hak akses Pengawas Wilayah.').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('cbt_cabang')), null);

    // A stored student record, or an unreadable one, opens the login screen.
    for (const stored of [JSON.stringify({ id: 7, username: 'wil03', role: 'student' }), '{tidak terbaca']) {
      await page.evaluate((text) => localStorage.setItem('cbt_cabang', text), stored);
      await page.goto(`${server.baseUrl}/monitoring`);
      await page.getByRole('heading', { name: 'Masuk Pengawas Wilayah' }).waitFor();
      assert.equal(await page.locator('#panel-view').isVisible(), false);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem('cbt_cabang')), null, 'the unreadable record is dropped');
  } finally {
    await context.close();
  }
});

test('a city officer sees only the own region in every tab, acts on its sessions and is refused elsewhere', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await login(page, 'mon_semarang');
    await page.getByRole('heading', { level: 1, name: 'Dashboard Wilayah' }).waitFor();
    assert.equal(await page.locator('#header-role').textContent(), 'PENGAWAS KOTA SEMARANG');
    assert.equal(await page.locator('#header-user').textContent(), 'Monitoring Kota Semarang • Penugasan: Kota Semarang');
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('cbt_cabang'))).username, 'mon_semarang');

    // Dashboard: the filter is shown but fixed; only Kota Semarang's schools.
    const filter = page.getByLabel('Kabupaten / Kota');
    assert.equal(await filter.isDisabled(), true);
    assert.equal(await filter.inputValue(), 'Kota Semarang');
    await page.locator('#tab-panel tbody tr[data-school]').first().waitFor();
    const schools = await rowTexts(page);
    assert.deepEqual(schools.map((r) => [r[1], r[2], r[3], r[4], r[5]]), [
      ['Kota Semarang', 'SMAN 1 Semarang', '2', '1', '1'],
      ['Kota Semarang', 'SMAN 3 Semarang', '1', '1', '0'],
    ]);
    assert.match(schools[0][6], /^100%/);
    assert.equal(schools[0][7], 'Sedang Ujian');
    await page.getByLabel('Cari sekolah atau wilayah').fill('sman 3');
    await page.waitForFunction(() => document.querySelectorAll('#tab-panel tbody tr[data-school]').length === 1);
    await expectAccessible(page, 'dashboard');
    await page.getByLabel('Cari sekolah atau wilayah').fill('');
    await page.waitForFunction(() => document.querySelectorAll('#tab-panel tbody tr[data-school]').length === 2);
    await screenshot(page, 'cabang-dashboard-1366x768');

    // Radar: the region's sessions, "Kab. Semarang" included, "Semarang Raya" dropped.
    await openTab(page, 'Radar Siswa (Live)');
    await page.locator('#tab-panel tbody tr[data-session-id]').first().waitFor();
    const radar = await rowTexts(page);
    assert.deepEqual(radar.map((r) => r[0].replace(/wil\d+$/, '')).sort(), ['Anisa Rahma', 'Bagus Prakoso', 'Cahya Putri', 'Dewi Ungaran']);
    const statusOf = (name) => radar.find((r) => r[0].startsWith(name))[7];
    assert.deepEqual([statusOf('Anisa'), statusOf('Bagus'), statusOf('Cahya')], ['SELESAI', 'TERKUNCI', 'MENGERJAKAN']);
    await expectAccessible(page, 'radar');
    await screenshot(page, 'cabang-radar-1366x768');

    // Unlock asks first, then the list is read again.
    await page.getByRole('button', { name: 'Buka Kunci Bagus Prakoso' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Buka Kunci' }).click();
    await page.getByText('Sesi ujian dibuka kembali: Bagus Prakoso').waitFor();
    await page.locator('tr', { hasText: 'Bagus Prakoso' }).getByText('MENGERJAKAN').waitFor();
    // Reset ends the session: the student leaves the radar.
    await page.getByRole('button', { name: 'Reset Login Cahya Putri' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText(/Reset login Cahya Putri\?/).waitFor();
    await dialog.getByRole('button', { name: 'Reset Login' }).click();
    await page.locator('tr', { hasText: 'Cahya Putri' }).waitFor({ state: 'detached' });
    const monitored = (await admin.get(`/api/admin/monitoring?exam_id=${exam.id}`)).body.data;
    assert.equal(monitored.find((s) => s.username === 'wil02').status, 'in_progress');
    assert.equal(monitored.some((s) => s.username === 'wil03'), false);

    // Another region's session through the route itself: the server's refusal.
    const refused = await page.evaluate(async (id) => {
      const res = await fetch(`/api/admin/sessions/${id}/reset`, { method: 'POST' });
      return { status: res.status, body: await res.json() };
    }, sessions.get('wil06'));
    assert.equal(refused.status, 403);
    assert.ok(refused.body.message);

    // Results: the region's finished sessions, coloured against the pass mark.
    await openTab(page, 'Laporan & Nilai');
    await page.getByText('Pilih jadwal ujian untuk melihat hasil').waitFor();
    await page.getByLabel('Jadwal ujian').selectOption(String(exam.id));
    await page.locator('#tab-panel tbody tr td.num').first().waitFor();
    const results = await rowTexts(page);
    assert.deepEqual(results.map((r) => [r[1].replace(/wil\d+$/, ''), r[3]]), [['Anisa Rahma', 'Kota Semarang']]);
    const exportHref = await page.getByRole('link', { name: 'Export CSV' }).getAttribute('href');
    assert.deepEqual(Object.fromEntries(new URL(exportHref, server.baseUrl).searchParams), { exam_id: String(exam.id), cabang: 'Kota Semarang' });
    await expectAccessible(page, 'results');
    await screenshot(page, 'cabang-results-1366x768');

    // Leaderboard: the workbook under the server's name, read by openpyxl.
    await openTab(page, 'Leaderboard & Peringkat');
    await page.getByText(/Diperbarui pukul/).waitFor();
    const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export Excel' }).click()]);
    const path = join(server.dataDir, file.suggestedFilename());
    assert.match(file.suggestedFilename(), /\.xlsx$/);
    await file.saveAs(path);
    const sheets = JSON.parse(execFileSync('/usr/bin/python3', ['-c', 'import json, sys, openpyxl; print(json.dumps(openpyxl.load_workbook(sys.argv[1]).sheetnames))', path], { encoding: 'utf8' }));
    assert.equal(sheets[0], 'Peringkat Sekolah');
    await expectAccessible(page, 'leaderboard');
    await screenshot(page, 'cabang-leaderboard-1366x768');
    await page.getByRole('button', { name: 'Cetak', exact: true }).click();
    await page.getByRole('dialog', { name: 'Cetak Laporan Leaderboard' }).waitFor();
    await expectAccessible(page, 'leaderboard print preview');
    await page.keyboard.press('Escape');

    // Item analysis: one row per question.
    await openTab(page, 'Analisis Soal');
    await page.getByLabel('Jadwal ujian').selectOption(String(exam.id));
    await page.locator('#tab-panel tbody tr td.num').first().waitFor();
    assert.equal((await rowTexts(page)).length, 3);
    await expectAccessible(page, 'item analysis');
    await screenshot(page, 'cabang-analysis-1366x768');
  } finally {
    await context.close();
  }
});

test('the radar polls only while its tab is open', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    // Five seconds are too long to wait for in a test: the page's timers run faster.
    await page.clock.install();
    await login(page, 'mon_semarang');
    await page.getByRole('heading', { level: 1, name: 'Dashboard Wilayah' }).waitFor();
    let polls = 0;
    page.on('request', (req) => {
      if (new URL(req.url()).pathname === '/api/admin/monitoring') polls++;
    });
    await openTab(page, 'Radar Siswa (Live)');
    await page.locator('#tab-panel tbody tr[data-session-id]').first().waitFor();
    assert.equal(polls, 1);
    // A row that did not change keeps its element (and with it the focus).
    await page.locator('#tab-panel tbody tr[data-session-id]').first().evaluate((row) => (row.dataset.kept = 'ya'));
    const answered = page.waitForResponse((res) => new URL(res.url()).pathname === '/api/admin/monitoring');
    await page.clock.runFor(5000);
    await answered;
    await page.clock.runFor(10);
    assert.ok(polls >= 2, `a second read after five seconds (${polls})`);
    assert.equal(await page.locator('#tab-panel tbody tr[data-kept=ya]').count(), 1);

    await openTab(page, 'Dashboard Wilayah');
    const before = polls;
    await page.clock.runFor(20000);
    assert.equal(polls, before, 'no reads once the radar tab is left');

    await openTab(page, 'Radar Siswa (Live)');
    await page.locator('#tab-panel tbody tr[data-session-id]').first().waitFor();
    assert.equal(polls, before + 1);
  } finally {
    await context.close();
  }
});

test('the province coordinator sees every region, sorted, with the coordinator badge', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await login(page, 'korwil_jateng');
    await page.getByRole('heading', { level: 1, name: 'Dashboard Wilayah' }).waitFor();
    assert.equal(await page.locator('#header-role').textContent(), 'KORWIL JAWA TENGAH');
    assert.match(await page.locator('#header-user').textContent(), /Penugasan: Semua Kabupaten \/ Kota$/);
    const filter = page.getByLabel('Kabupaten / Kota');
    assert.equal(await filter.isDisabled(), false);
    await filter.locator('option', { hasText: 'Semarang Raya' }).waitFor({ state: 'attached' });
    assert.deepEqual(await filter.locator('option').allTextContents(), [
      'Semua Kabupaten / Kota', 'Kab. Kudus', 'Kab. Semarang', 'Kota Semarang', 'Semarang Raya',
    ]);
    const chosen = page.waitForRequest((req) => new URL(req.url()).pathname === '/api/admin/monitoring/regional');
    await filter.selectOption('Kab. Kudus');
    assert.equal(new URL((await chosen).url()).searchParams.get('cabang'), 'Kab. Kudus');
    await page.locator('#tab-panel tbody tr[data-school="SMAN 1 Kudus"]').waitFor();

    await openTab(page, 'Radar Siswa (Live)');
    await page.locator('#tab-panel tbody tr[data-session-id]').first().waitFor();
    assert.ok((await rowTexts(page)).some((r) => r[0].startsWith('Eko Raya')), 'nothing is dropped for the coordinator');
  } finally {
    await context.close();
  }
});

test('every tab fits a phone and the logout asks first', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.phone);
  try {
    await login(page, 'mon_semarang');
    await page.getByRole('heading', { level: 1, name: 'Dashboard Wilayah' }).waitFor();
    await page.locator('#tab-panel tbody tr[data-school]').first().waitFor();
    const tabs = [
      ['Dashboard Wilayah', 'dashboard'], ['Radar Siswa (Live)', 'radar'], ['Laporan & Nilai', 'results'],
      ['Leaderboard & Peringkat', 'leaderboard'], ['Analisis Soal', 'analysis'],
    ];
    for (const [name, file] of tabs) {
      await openTab(page, name);
      if (file === 'results' || file === 'analysis') {
        await page.getByLabel('Jadwal ujian').locator('option').nth(1).waitFor({ state: 'attached' });
        await page.getByLabel('Jadwal ujian').selectOption(String(exam.id));
      }
      await page.waitForLoadState('networkidle');
      assert.ok((await pageOverflow(page)) <= 0, `${name} fits 390 px`);
      await expectAccessible(page, `${name} on a phone`);
      await screenshot(page, `cabang-${file}-390x844`);
    }

    // Reload keeps the panel; logout asks, then forgets the officer.
    await page.reload();
    await page.getByRole('heading', { level: 1, name: 'Analisis Soal' }).waitFor();
    await page.getByRole('button', { name: 'Keluar' }).click();
    await page.getByText('Keluar dari Portal Pengawas Wilayah?').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: 'Ya, Keluar' }).click();
    await page.getByRole('heading', { name: 'Masuk Pengawas Wilayah' }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('cbt_cabang')), null);
  } finally {
    await context.close();
  }
});
