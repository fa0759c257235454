// The results and item-analysis screens of the administrator portal in
// Chromium against the real server: the result table and the answer sheet's
// marking of choice and key (answers stored as a position and as a letter
// in another case), the score distribution and its caption, the CSV and
// XLSX downloads, and the item analysis with its cards, table, P×D map and
// distractor dialogs opened by a click on a point and from the keyboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { VIEWPORTS, adminClient, launchBrowser, newPage, screenshot, skipReason, startServer } from './harness.mjs';
import { expectAccessible, loginToPanel, openScreen } from './admin-kit.mjs';
import { ESSAY_TEXT, STUDENTS, prepareExamHistory } from './report-data.mjs';

const skip = skipReason() || false;
let server;
let chromium;
let admin;
let history;

before(async () => {
  if (skip) return;
  server = await startServer();
  admin = await adminClient(server);
  history = await prepareExamHistory(server, admin);
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.stop();
});

const RESULTS = 'Laporan & Export Nilai';
const ANALYSIS = 'Analisis Butir Soal';

async function openResults(page, { signedIn = false } = {}) {
  if (!signedIn) await loginToPanel(page, server.baseUrl);
  await openScreen(page, RESULTS);
  await page.getByLabel('Jadwal ujian').selectOption(String(history.exam.id));
  await page.getByText(`Menampilkan 1–${STUDENTS.length} dari ${STUDENTS.length} hasil`).waitFor();
  await page.locator('canvas[data-chart=score-histogram]').waitFor();
  await page.waitForFunction(() => window.Chart && window.Chart.getChart(document.querySelector('canvas[data-chart=score-histogram]')));
}

async function openAnalysis(page) {
  await loginToPanel(page, server.baseUrl);
  await openScreen(page, ANALYSIS);
  await page.getByLabel('Jadwal ujian').selectOption(String(history.exam.id));
  await page.waitForFunction(() => window.Chart && window.Chart.getChart(document.querySelector('canvas[data-chart=item-scatter]')));
}

// The file is saved under the name the page gave it (openpyxl wants its .xlsx ending).
async function download(page, buttonName) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: buttonName }).click()]);
  const name = file.suggestedFilename();
  const path = join(server.dataDir, name);
  await file.saveAs(path);
  return { name, path };
}

test('the result table shows every finished session as the server lists it, and the chart script loads only here', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    const chartRequests = [];
    page.on('request', (req) => req.url().includes('chart.umd') && chartRequests.push(req.url()));
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, 'Dashboard');
    assert.deepEqual(chartRequests, [], 'no chart script before a chart is needed');
    await openResults(page, { signedIn: true });
    assert.equal(chartRequests.length, 1);

    const listed = (await admin.get(`/api/admin/results?exam_id=${history.exam.id}`)).body.data;
    const shown = await page.locator('tbody tr[data-session-id]').evaluateAll((rows) =>
      rows.map((row) => [...row.cells].slice(0, 10).map((cell) => cell.textContent)));
    const expected = listed.map((r, i) => [
      String(i + 1), r.username, r.full_name, r.class_name || '-', r.exam_title, r.duration_spent,
      String(r.correct_count), String(r.incorrect_count), r.percentage.toFixed(1), r.passed ? 'LULUS' : 'BELUM LULUS',
    ]);
    assert.deepEqual(shown, expected);
    assert.ok(expected.some((row) => row[3] === '-'), 'a student without a class shows "-"');
    assert.ok(expected.some((row) => row[9] === 'LULUS') && expected.some((row) => row[9] === 'BELUM LULUS'));

    // The caption carries the figures of the chart.
    const bands = new Array(10).fill(0);
    for (const r of listed) bands[Math.min(9, Math.floor(r.percentage / 10))] += 1;
    const passed = listed.filter((r) => r.passed).length;
    const caption = await page.locator('figure figcaption').textContent();
    assert.match(caption, new RegExp(`Batas lulus 75: ${passed} peserta lulus, ${listed.length - passed} belum lulus`));
    assert.match(caption, new RegExp(`90–100: ${bands[9]}`));
    assert.match(caption, new RegExp(`40–49: ${bands[4]}`));
    const drawn = await page.evaluate(() => window.Chart.getChart(document.querySelector('canvas[data-chart=score-histogram]')).data.datasets[0].data);
    assert.deepEqual(drawn, bands);
    await expectAccessible(page, 'results');
    await screenshot(page, 'admin-results-1366x768');
  } finally {
    await context.close();
  }
});

test('the answer sheet marks the chosen option and the key, whatever form the answer was stored in', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await openResults(page);
    await page.getByRole('button', { name: 'Lembar jawaban rk001' }).click();
    const sheet = page.getByRole('dialog', { name: 'Lembar Jawaban — Ayu Lestari' });
    await sheet.waitFor();
    const items = await sheet.locator('.answer-item').evaluateAll((nodes) => nodes.map((node) => ({
      chosen: [...node.querySelectorAll('.answer-option.is-chosen')].map((o) => o.dataset.key),
      key: [...node.querySelectorAll('.answer-option.is-key')].map((o) => o.dataset.key),
      answer: node.querySelector('[data-role=student-answer] dd').textContent,
      correct: node.querySelector('[data-role=answer-key] dd').textContent,
    })));
    assert.deepEqual(items, [
      // Stored as the position 0: option A, and A is the key.
      { chosen: ['A'], key: ['A'], answer: 'A. Semarang', correct: 'A. Semarang' },
      // Stored as a lower-case letter: option B.
      { chosen: ['B'], key: ['B'], answer: 'B. Merbabu', correct: 'B. Merbabu' },
      // A wrong choice: the choice and the key are different options.
      { chosen: ['A'], key: ['C'], answer: 'A. Bengawan Solo', correct: 'C. Progo' },
      // Not answered.
      { chosen: [], key: ['D'], answer: '(Tidak Menjawab / Kosong)', correct: 'D. Sewu' },
      // An essay: no options, the answer as written.
      { chosen: [], key: [], answer: 'Menjaga kebersihan.', correct: '-' },
    ]);
    // The marks are words too, not colour alone.
    assert.equal(await sheet.locator('.answer-item').nth(2).locator('.answer-option.is-chosen .answer-mark').textContent(), 'Jawaban siswa');
    // Rich content: the essay's bold words are markup, not text with tags.
    assert.equal(await sheet.locator('.answer-item').nth(4).locator('.answer-question b').textContent(), 'kerja bakti');
    await expectAccessible(page, 'answer sheet');
    await screenshot(page, 'admin-answer-sheet-1366x768');
  } finally {
    await context.close();
  }
});

test('the CSV and XLSX exports download under the server\'s names and read back', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await openResults(page);
    const csv = await download(page, 'Export CSV');
    assert.match(csv.name, /^Rekap_Nilai_Ujian_Geografi_Jawa_Tengah_\d{8}_\d{6}\.csv$/);
    const lines = readFileSync(csv.path, 'utf8').replace(/^\uFEFF/, '').trim().split('\n');
    assert.match(lines[0], /^No,NIS \/ Username,Nama Lengkap,Kelas/);
    assert.equal(lines.length, STUDENTS.length + 1);

    const xlsx = await download(page, 'Export Excel');
    assert.match(xlsx.name, /^ujian-geografi-jawa-tengah-\d{4}-\d{2}-\d{2}-\d{6}\.xlsx$/);
    const read = execFileSync('/usr/bin/python3', ['-c', `
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
recap = book['Rekap Nilai Siswa']
print(json.dumps({'sheets': book.sheetnames, 'names': sorted(r[2] for r in recap.iter_rows(min_row=5, values_only=True) if r[2])}))
`, xlsx.path], { encoding: 'utf8' });
    const book = JSON.parse(read);
    assert.deepEqual(book.sheets, ['Nilai & Analisis Butir', 'Jawaban Siswa', 'Rekap Nilai Siswa']);
    assert.deepEqual(book.names, STUDENTS.map((s) => s.full_name).sort());
  } finally {
    await context.close();
  }
});

test('item analysis shows the summary, the table and the distractors from a point of the map and from the keyboard', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await openAnalysis(page);
    const analysis = (await admin.get(`/api/admin/exams/${history.exam.id}/item-analysis`)).body.data;
    const s = analysis.summary;
    const card = (key) => page.locator(`[data-summary=${key}] p`).first().textContent();
    assert.equal(await card('participants'), `${s.total_participants} / ${s.total_questions}`);
    assert.equal(await card('kr20'), s.reliability_category ? s.reliability_kr20.toFixed(2) : 'Belum Dianalisis');
    assert.equal(await card('feasible'), String(s.count_very_feasible + s.count_feasible));
    assert.equal(await card('revision'), String(s.count_needs_revision));
    assert.equal(await card('unfeasible'), String(s.count_unfeasible));

    const rows = await page.locator('tbody tr[data-question-id]').evaluateAll((list) =>
      list.map((row) => [...row.cells].slice(0, 12).map((cell) => cell.textContent)));
    assert.deepEqual(rows.map((r) => r[5]), analysis.questions.map((q) => q.difficulty_index.toFixed(2)));
    assert.deepEqual(rows.map((r) => r[7]), analysis.questions.map((q) => q.discrimination_index.toFixed(2)));
    assert.deepEqual(rows.map((r) => r[9]), analysis.questions.map((q) => q.feasibility_status));
    assert.deepEqual(rows.map((r) => r[11]), analysis.questions.map((q) => q.recommendation));
    // The essay's text, markup dropped, is longer than 75 characters: 72 and "...".
    const essayPlain = ESSAY_TEXT.replace(/<[^>]+>/g, '');
    assert.equal(rows[4][2], `${essayPlain.slice(0, 72)}...`);
    assert.equal(rows[0][2], 'Ibu kota Provinsi Jawa Tengah adalah ...');
    await expectAccessible(page, 'item analysis');
    await screenshot(page, 'admin-item-analysis-1366x768');

    // A point that no other question shares: clicking it opens that question.
    const target = await page.evaluate(() => {
      const canvas = document.querySelector('canvas[data-chart=item-scatter]');
      const chart = window.Chart.getChart(canvas);
      const points = chart.getDatasetMeta(0).data.map((p) => ({ x: p.x, y: p.y }));
      const values = chart.data.datasets[0].data;
      const index = values.findIndex((v, i) => values.every((w, j) => j === i || w.x !== v.x || w.y !== v.y));
      return { index, ...points[index] };
    });
    assert.ok(target.index >= 0, 'a question with a point of its own');
    const question = analysis.questions[target.index];
    await page.locator('canvas[data-chart=item-scatter]').click({ position: { x: target.x, y: target.y } });
    const dialog = page.getByRole('dialog', { name: `Analisis Distraktor Soal ${question.number}` });
    await dialog.waitFor();
    const counts = await dialog.locator('tbody tr').evaluateAll((list) => list.map((row) => [row.cells[0].textContent, row.cells[2].textContent, row.cells[3].textContent]));
    assert.deepEqual(counts, question.distractors.map((d) => [d.key, String(d.count), `${d.percentage.toFixed(1)}%`]));
    await expectAccessible(page, 'distractor dialog');
    await screenshot(page, 'admin-distractors-1366x768');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });

    // The keyboard way: the row's button, reached with Tab, opened with Enter.
    await page.getByRole('button', { name: 'Distraktor soal 5' }).focus();
    await page.keyboard.press('Enter');
    const essay = page.getByRole('dialog', { name: 'Analisis Distraktor Soal 5' });
    await essay.getByText('Soal ini bukan tipe pilihan ganda (PG) dengan opsi tunggal.').waitFor();
    await page.keyboard.press('Escape');
    await essay.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Distraktor soal 5', 'focus returns to the row');

    const csv = await download(page, 'Export CSV');
    const lines = readFileSync(csv.path, 'utf8').replace(/^\uFEFF/, '').trim().split('\n');
    assert.match(lines[0], /^No Soal,Tipe Soal,Teks Soal/);
    assert.equal(lines.length, analysis.questions.length + 1);
  } finally {
    await context.close();
  }
});

test('on a phone the report screens and their dialogs fit the width', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.phone);
  const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  try {
    await openResults(page);
    assert.equal(await overflow(), 0, 'results fit');
    await screenshot(page, 'admin-results-390x844');
    await page.getByRole('button', { name: 'Lembar jawaban rk003' }).click();
    await page.getByRole('dialog', { name: 'Lembar Jawaban — Citra Dewi' }).waitFor();
    assert.equal(await overflow(), 0, 'answer sheet fits');
    await screenshot(page, 'admin-answer-sheet-390x844');
    await page.keyboard.press('Escape');

    await openScreen(page, ANALYSIS);
    await page.getByLabel('Jadwal ujian').selectOption(String(history.exam.id));
    await page.waitForFunction(() => window.Chart && window.Chart.getChart(document.querySelector('canvas[data-chart=item-scatter]')));
    assert.equal(await overflow(), 0, 'item analysis fits');
    await screenshot(page, 'admin-item-analysis-390x844');
    await page.getByRole('button', { name: 'Distraktor soal 1' }).click();
    await page.getByRole('dialog', { name: 'Analisis Distraktor Soal 1' }).waitFor();
    assert.equal(await overflow(), 0, 'distractor dialog fits');
    await screenshot(page, 'admin-distractors-390x844');
  } finally {
    await context.close();
  }
});

test('the report helpers: marking rules, score bands, cut texts, file names and paging', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await loginToPanel(page, server.baseUrl);
    const found = await page.evaluate(async () => {
      const sheet = await import('/js/admin/answer-sheet.js');
      const histogram = await import('/js/admin/score-histogram.js');
      const table = await import('/js/admin/item-analysis-table.js');
      const download = await import('/js/admin/download.js');
      const options = sheet.sheetOptions(JSON.stringify([{ key: 'A', text: 'Merah' }, { key: 'b', text: 'Hijau' }, 'Biru', { text: '3' }]));
      const marks = (value) => options.filter((o) => sheet.namesOption(value, o)).map((o) => o.key);
      // Latin-1 characters standing for the UTF-8 bytes of "é", as a header arrives.
      const utf8Header = 'attachment; filename="Rekap_Caf\u00c3\u00a9_\\"A\\"_\\x01.csv"';
      return {
        keys: options.map((o) => o.key),
        marks: Object.fromEntries(['a', 'B', '2', 'Biru', '3', 'x', ''].map((v) => [v, marks(v)])),
        spelled: ['0', 'c', 'C', '3', 'D', '9', 'Jawaban bebas', '  '].map((v) => sheet.spelledAnswer(v, options)),
        bands: histogram.scoreBands([0, 9.99, 10, 74.9, 75, 99.9, 100]),
        cut: [table.shortQuestionText('x'.repeat(75)), table.shortQuestionText('y'.repeat(76)), table.shortQuestionText('<p>Satu <b>dua</b>\n tiga</p>')],
        names: [download.dispositionFileName(utf8Header), download.dispositionFileName('attachment; filename=polos.csv'), download.dispositionFileName(null)],
        // A refused download reports the server's words and saves nothing.
        refusal: await download.downloadFile('/api/admin/exams/0/item-analysis/export', { fallbackName: 'x.csv' }).then(() => '', (e) => e.message),
      };
    });
    assert.deepEqual(found.keys, ['A', 'b', 'C', 'D']);
    assert.deepEqual(found.marks, {
      a: ['A'], B: ['b'], 2: ['C'], Biru: ['C'],
      // "3" is the position of D and also D's text.
      3: ['D'], x: [], '': [],
    });
    assert.deepEqual(found.spelled, ['A. Merah', 'C. Biru', 'C. Biru', 'D. 3', 'D. 3', '9', 'Jawaban bebas', '(Tidak Menjawab / Kosong)']);
    assert.deepEqual(found.bands, [2, 1, 0, 0, 0, 0, 0, 2, 0, 2]);
    assert.deepEqual(found.cut, ['x'.repeat(75), `${'y'.repeat(72)}...`, 'Satu dua tiga']);
    assert.deepEqual(found.names, ['Rekap_Café_"A"_\u0001.csv', 'polos.csv', '']);
    assert.equal(found.refusal, 'ID ujian tidak valid');

    // 120 results: 50 to a page, the pager moves through three pages.
    const pages = await page.evaluate(async () => {
      const { createResultsTable } = await import('/js/admin/results-table.js');
      const rows = Array.from({ length: 120 }, (_, i) => ({
        session_id: i + 1, username: `u${i + 1}`, full_name: `Siswa ${i + 1}`, class_name: '', exam_title: 'Ujian',
        duration_spent: '1 Menit 0 Detik', correct_count: 1, incorrect_count: 0, percentage: 100, passed: 1,
      }));
      const view = createResultsTable({ onOpenSheet: () => {} });
      document.body.append(view.element);
      view.setRows(rows);
      const seen = () => [view.element.querySelectorAll('tbody tr').length, view.element.querySelector('tbody tr td').textContent, view.element.querySelector('[role=status]').textContent];
      const first = seen();
      const next = () => [...view.element.querySelectorAll('button')].find((b) => b.textContent === 'Berikutnya');
      next().click();
      next().click();
      const last = seen();
      const nextDisabled = next().disabled;
      view.element.remove();
      return { first, last, nextDisabled };
    });
    assert.deepEqual(pages.first, [50, '1', 'Menampilkan 1–50 dari 120 hasil']);
    assert.deepEqual(pages.last, [20, '101', 'Menampilkan 101–120 dari 120 hasil']);
    assert.equal(pages.nextDisabled, true);
  } finally {
    await context.close();
  }
});

test('an exam nobody has finished yet shows "Belum Dianalisis" and no map', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    const fresh = await admin.createExam({ title: 'Ujian Susulan Geografi', token: 'SUS123', bank_id: history.exam.bank_id, duration_minutes: 30 });
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, ANALYSIS);
    await page.getByLabel('Jadwal ujian').locator('option', { hasText: 'Ujian Susulan Geografi' }).waitFor({ state: 'attached' });
    await page.getByLabel('Jadwal ujian').selectOption(String(fresh.id));
    await page.getByText('Peta soal tampil setelah ada peserta yang menyelesaikan ujian ini.').waitFor();
    assert.equal(await page.locator('[data-summary=kr20] p').first().textContent(), 'Belum Dianalisis');
    assert.equal(await page.locator('[data-summary=participants] p').first().textContent(), '0 / 5');
    const verdicts = await page.locator('tbody tr[data-question-id] td:nth-child(10)').allTextContents();
    assert.deepEqual(verdicts, new Array(5).fill('Belum Dianalisis'));
    assert.equal(await page.locator('canvas').count(), 0);
  } finally {
    await context.close();
  }
});
