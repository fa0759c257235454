// The leaderboard and regional overview screens of the administrator portal
// in Chromium against the real server: the leaderboard narrowed to one
// region with its podium and sub-views, the XLSX export saved under the
// server's name, the printed report's preview and print, and the attendance
// overview with its region filter, text search and refresh.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { VIEWPORTS, adminClient, launchBrowser, newPage, screenshot, skipReason, startServer } from './harness.mjs';
import { expectAccessible, loginToPanel, openScreen } from './admin-kit.mjs';
import { prepareExamHistory } from './report-data.mjs';

const skip = skipReason() || false;
let server;
let chromium;
let admin;

before(async () => {
  if (skip) return;
  server = await startServer();
  admin = await adminClient(server);
  await prepareExamHistory(server, admin, { title: 'UAS Kelas 9/A', token: 'UAS9A1' });
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.stop();
});

const LEADERBOARD = 'Leaderboard & Peringkat';
const REGIONAL = 'Monitoring Kabupaten';
const KUDUS = 'Kab. Kudus';

const cellTexts = (rows) => rows.evaluateAll((list) => list.map((row) => [...row.cells].map((cell) => cell.textContent)));

async function openLeaderboard(page) {
  await loginToPanel(page, server.baseUrl);
  await openScreen(page, LEADERBOARD);
  await page.locator('[data-summary=participants]').waitFor();
  // The region list comes from the overview.
  await page.getByLabel('Wilayah').locator('option', { hasText: KUDUS }).waitFor({ state: 'attached' });
}

async function chooseRegion(page, region) {
  const answered = page.waitForResponse((res) => new URL(res.url()).pathname === '/api/admin/leaderboard');
  await page.getByLabel('Wilayah').selectOption(region);
  const request = (await answered).request();
  await page.getByText(/dimuat pukul/).waitFor();
  return new URL(request.url()).searchParams;
}

test('the leaderboard of one region: cards, podium, sub-views, refresh', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await openLeaderboard(page);
    const exams = await page.getByLabel('Jadwal ujian').locator('option').allTextContents();
    assert.equal(exams[0], 'Semua Jadwal Ujian (Agregat)');
    const regions = await page.getByLabel('Wilayah').locator('option').allTextContents();
    assert.deepEqual(regions, ['Semua Wilayah / Provinsi', 'Kab. Demak', 'Kab. Jepara', KUDUS]);

    const sent = await chooseRegion(page, KUDUS);
    assert.deepEqual(Object.fromEntries(sent), { exam_id: '0', cabang: KUDUS });
    const board = (await admin.get(`/api/admin/leaderboard?exam_id=0&cabang=${encodeURIComponent(KUDUS)}`)).body.data;

    const schoolRows = await cellTexts(page.locator('[role=tabpanel] tbody tr'));
    assert.deepEqual(schoolRows.map((r) => [r[0], r[1], r[5]]), board.schools.map((s) => [String(s.rank), s.school_name, `${s.avg_percentage.toFixed(1)}%`]));
    assert.ok(schoolRows.every((r) => r[2] === KUDUS), 'only the chosen region\'s schools');
    const podium = async () => page.locator('.podium-step').evaluateAll((steps) =>
      steps.map((s) => [s.dataset.place, s.querySelector('.podium-name').textContent]).sort());
    assert.deepEqual(await podium(), board.schools.slice(0, 3).map((s) => [String(s.rank), s.school_name]));
    assert.equal(await page.locator('[data-summary=region] p').first().textContent(), KUDUS);
    await expectAccessible(page, 'leaderboard');
    await screenshot(page, 'admin-leaderboard-1366x768');

    // The sub-views by keyboard: arrows move between the tabs.
    await page.getByRole('tab', { name: 'Peringkat Sekolah' }).focus();
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.getByRole('tab', { name: 'Peringkat Wilayah' }).getAttribute('aria-selected'), 'true');
    // The regional ranking is never narrowed by the region filter.
    const regionRows = await cellTexts(page.locator('[role=tabpanel] tbody tr'));
    assert.deepEqual(regionRows.map((r) => r[1]), board.regionals.map((r) => r.cabang_name));
    assert.ok(board.regionals.length >= 2);
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await podium(), board.top_students.slice(0, 3).map((s) => [String(s.rank), s.full_name]));

    // Refresh asks again, with the same choice, and keeps the sub-view.
    const again = page.waitForRequest((req) => new URL(req.url()).pathname === '/api/admin/leaderboard');
    await page.getByRole('button', { name: 'Muat Ulang' }).click();
    assert.equal(new URL((await again).url()).searchParams.get('cabang'), KUDUS);
    await page.getByText(/dimuat pukul/).waitFor();
    assert.equal(await page.getByRole('tab', { name: 'Top Siswa' }).getAttribute('aria-selected'), 'true');
  } finally {
    await context.close();
  }
});

test('the leaderboard export is saved under the server\'s name and the report prints with its preview', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await openLeaderboard(page);
    await chooseRegion(page, KUDUS);
    const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export Excel' }).click()]);
    const name = file.suggestedFilename();
    assert.match(name, /^Leaderboard-Peringkat-UAS-Kelas-9-A-\d{8}-\d{6}\.xlsx$/);
    const path = join(server.dataDir, name);
    await file.saveAs(path);
    const sheets = execFileSync('/usr/bin/python3', ['-c', `
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
print(json.dumps([book.sheetnames, book['Peringkat Sekolah']['A2'].value]))
`, path], { encoding: 'utf8' });
    const [names, subtitle] = JSON.parse(sheets);
    assert.deepEqual(names, ['Peringkat Sekolah', 'Peringkat Wilayah', 'Top Siswa Berprestasi']);
    assert.match(subtitle, /Wilayah: Kab\. Kudus/);

    await page.getByRole('button', { name: 'Cetak Laporan' }).click();
    const preview = page.getByRole('dialog', { name: 'Cetak Laporan Leaderboard' });
    await preview.waitFor();
    const report = preview.locator('.report-page');
    assert.equal(await report.locator('.report-title').textContent(), 'Laporan Resmi Pemeringkatan & Leaderboard Asesmen');
    const meta = await report.locator('.report-meta dd').allTextContents();
    assert.equal(meta[0], 'UAS Kelas 9/A');
    assert.equal(meta[1], KUDUS);
    assert.match(meta[2], /\d{4}/);
    assert.equal(await report.locator('.report-box').count(), 4);
    assert.deepEqual(await report.locator('.report-section').allTextContents(), ['Peringkat Sekolah', 'Peringkat Kabupaten / Wilayah']);
    await expectAccessible(page, 'leaderboard print preview');
    await screenshot(page, 'admin-leaderboard-print-1366x768');

    // The print dialog is the browser's: here it only records what the print area held.
    await page.evaluate(() => {
      window.print = () => {
        window.printed = document.getElementById('print-area').textContent;
      };
    });
    await preview.getByRole('button', { name: 'Cetak', exact: true }).click();
    const printed = await page.evaluate(() => window.printed);
    assert.match(printed, /Laporan Resmi Pemeringkatan & Leaderboard Asesmen/);
    assert.match(printed, /SMPN 2 Kudus/);
    await page.keyboard.press('Escape');

    // Without a region the report names the whole province.
    await chooseRegion(page, '');
    await page.getByRole('button', { name: 'Cetak Laporan' }).click();
    assert.equal(await preview.locator('.report-meta dd').nth(1).textContent(), 'Seluruh Jawa Tengah');
  } finally {
    await context.close();
  }
});

test('the regional overview filters by region and by text, and says when it was loaded', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  const rows = page.locator('tbody tr[data-school]');
  try {
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, REGIONAL);
    await page.getByText(/diperbarui pukul/).waitFor();
    const overview = (await admin.get('/api/admin/monitoring/regional')).body.data;
    const shown = await cellTexts(rows);
    assert.deepEqual(shown.map((r) => [r[1], r[2], r[3], r[4], r[5], r[6], r[7]]), overview.map((o) => [
      o.cabang_name, o.school_name, String(o.total_students), String(o.active_students), String(o.completed_students),
      `${Math.round(o.attendance_rate)}%${o.active_students + o.completed_students} / ${o.total_students} siswa`,
      o.completed_students ? 'Selesai' : 'Belum Mulai',
    ]));
    assert.ok(shown.some((r) => r[7] === 'Belum Mulai'), 'the school of the absent student');
    await expectAccessible(page, 'regional overview');
    await screenshot(page, 'admin-regional-1366x768');

    const filtered = page.waitForRequest((req) => new URL(req.url()).searchParams.get('cabang') === KUDUS);
    await page.getByLabel('Kabupaten / Kota').selectOption(KUDUS);
    await filtered;
    await page.getByText('2 dari 2 baris', { exact: false }).waitFor();
    assert.deepEqual(await rows.evaluateAll((list) => list.map((r) => r.dataset.school)), ['SMPN 1 Kudus', 'SMPN 2 Kudus']);
    // The region list stays whole while one region is shown.
    assert.equal(await page.getByLabel('Kabupaten / Kota').locator('option').count(), 4);

    await page.getByLabel('Cari sekolah atau wilayah').fill('smpn 2');
    await page.getByText('1 dari 2 baris', { exact: false }).waitFor();
    assert.deepEqual(await rows.evaluateAll((list) => list.map((r) => r.dataset.school)), ['SMPN 2 Kudus']);
    await page.getByLabel('Cari sekolah atau wilayah').fill('tidak ada');
    await page.getByText('Tidak ada sekolah atau wilayah yang cocok dengan pencarian.').waitFor();

    const refreshed = page.waitForRequest((req) => new URL(req.url()).pathname === '/api/admin/monitoring/regional');
    await page.getByRole('button', { name: 'Muat Ulang' }).click();
    assert.equal(new URL((await refreshed).url()).searchParams.get('cabang'), KUDUS);
  } finally {
    await context.close();
  }
});

test('on a phone the leaderboard, its print preview and the overview fit the width', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.phone);
  const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  try {
    await openLeaderboard(page);
    assert.equal(await overflow(), 0, 'leaderboard fits');
    await screenshot(page, 'admin-leaderboard-390x844');
    await page.getByRole('button', { name: 'Cetak Laporan' }).click();
    await page.getByRole('dialog', { name: 'Cetak Laporan Leaderboard' }).waitFor();
    assert.equal(await overflow(), 0, 'print preview fits');
    await screenshot(page, 'admin-leaderboard-print-390x844');
    await page.keyboard.press('Escape');
    await openScreen(page, REGIONAL);
    await page.getByText(/diperbarui pukul/).waitFor();
    assert.equal(await overflow(), 0, 'overview fits');
    await screenshot(page, 'admin-regional-390x844');
  } finally {
    await context.close();
  }
});
