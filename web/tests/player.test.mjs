// The exam player (exam.html) in Chromium against the real server: answers
// of every widget, reloads, the finish, stages and breaks, proctor actions,
// violations and a dead network. The pollers run at their real pace (3 s for
// the lock screen, 6 s for the proctor), so waits are for conditions with
// timeouts a little above those intervals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  ApiClient, STUDENT_PASSWORD, VIEWPORTS, adminClient, chromiumPath, launchBrowser, newPage, screenshot, skipReason,
  startServer, trackTraffic,
} from './harness.mjs';

const skip = skipReason() || false;
let server;
let chromium;
let admin;

before(async () => {
  if (skip) return;
  server = await startServer();
  admin = await adminClient(server);
  chromium = await launchBrowser();
});
after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.stop();
});

const PROCTOR_WAIT = 15000;  // a little over two rounds of the 6-second poller
const options = (pairs) => JSON.stringify(pairs.map(([key, text]) => ({ key, text })));
let made = 0;

async function createBank(questions) {
  made += 1;
  const bank = await admin.expectCreated('/api/admin/banks', { code: `PLY${made}`, title: `Bank Pemutar ${made}` });
  const ids = [];
  for (const question of questions) {
    const created = await admin.expectCreated(`/api/admin/banks/${bank.id}/questions`, { score_weight: 1, options: '', ...question });
    ids.push(created.id);
  }
  return { id: bank.id, questionIds: ids };
}

// A student, an exam and the student's started session, as the portal leaves
// them: logged in, with the start answer's session id.
async function startSession(examFields) {
  made += 1;
  const token = `PL${String(made).padStart(4, '0')}`;
  const username = `pemutar${made}`;
  await admin.createStudent({ username, full_name: `Siswa Pemutar ${made}`, class_name: 'XII IPA 1' });
  const exam = await admin.createExam({ title: `Ujian Pemutar ${made}`, token, duration_minutes: 30,
    randomize_questions: 0, randomize_options: 0, ...examFields });
  const student = new ApiClient(server.baseUrl);
  const user = await student.login(username, STUDENT_PASSWORD);
  const started = await student.post('/api/student/exams/start', { token, username });
  assert.equal(started.status, 200, JSON.stringify(started.body));
  return { exam, student, user, sessionId: started.body.data.session_id };
}

// The player in a browser that holds the student's login cookie and record.
async function openPlayer(session, viewport = VIEWPORTS.desktop, browser = chromium.browser) {
  const { context, page } = await newPage(browser, viewport);
  const [name, value] = session.student.cookie.split('=');
  await context.addCookies([{ name, value, url: server.baseUrl }]);
  await context.addInitScript((user) => {
    if (!localStorage.getItem('cbt_student')) localStorage.setItem('cbt_student', JSON.stringify(user));
  }, session.user);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const traffic = trackTraffic(page);
  await page.goto(`${server.baseUrl}/exam.html?session_id=${session.sessionId}`);
  return { context, page, errors, traffic };
}

async function savedAnswers(session) {
  const state = await session.student.get(`/api/student/sessions/${session.sessionId}`);
  assert.equal(state.status, 200, JSON.stringify(state.body));
  return state.body.data;
}

async function waitForSaved(page, timeout = 12000) {
  await page.waitForFunction(() => document.getElementById('save-label').textContent === 'Tersimpan Otomatis', null, { timeout });
}

const text = (page, selector) => page.locator(selector).textContent();

test('answers of every kind survive a reload and are stored when the exam is finished', { skip, timeout: 180000 }, async () => {
  const bank = await createBank([
    { question_text: 'Ibu kota **Indonesia** adalah?<img src="x" onerror="window.__pwned=1"><script>window.__pwned=2</script> ![peta](https://example.com/peta.png)',
      question_type: 'PG', options: options([['A', 'Bandung'], ['B', 'Jakarta'], ['C', 'Surabaya']]), correct_answer: 'B' },
    { question_text: 'Pilih semua bilangan prima.', question_type: 'PGX',
      options: options([['A', 'Dua'], ['B', 'Empat'], ['C', 'Tiga']]), correct_answer: 'A,C' },
    { question_text: 'Tentukan benar atau salah.', question_type: 'BNR',
      options: options([['0', 'Air mendidih pada 100 °C'], ['1', 'Matahari terbit di barat']]), correct_answer: 'Y,N' },
    { question_text: 'Jodohkan hewan dengan cirinya.', question_type: 'JDX',
      options: options([['A1', 'A1. Kucing'], ['B1', 'B1. Burung'], ['A2', 'A2. Terbang'], ['B2', 'B2. Mengeong']]), correct_answer: 'A1-B2,B1-A2' },
    { question_text: 'Proses tumbuhan membuat makanan disebut?', question_type: 'SKT', correct_answer: 'Fotosintesis' },
    { question_text: 'بِسْمِ اللَّهِ الرَّحْمَٰنِ الرَّحِيمِ', question_type: 'ESY', correct_answer: '' },
  ]);
  const [pg, pgx, bnr, jdx, skt] = bank.questionIds;
  const session = await startSession({ bank_id: bank.id });
  const { context, page, errors, traffic } = await openPlayer(session);
  try {
    await page.locator('.pl-q-number', { hasText: 'Soal #1 dari 6' }).waitFor();
    // A weak school PC on a busy Wi-Fi: the first load with everything it
    // needs stays under 1 MB on the wire, all of it from this server.
    await page.waitForLoadState('networkidle');
    await page.evaluate(() => document.fonts.ready);
    const firstLoad = await traffic.transferredBytes();
    assert.ok(firstLoad > 10000 && firstLoad < 1024 * 1024, `first load of exam.html moved ${firstLoad} bytes`);
    console.log(`first load of exam.html: ${traffic.urls().length} requests, ${firstLoad} bytes on the wire`);
    assert.match(await text(page, '#student-name'), /Siswa Pemutar \d+ \(XII IPA 1\)/);
    assert.equal(await text(page, '#finish-label'), 'Selesai Ujian');

    // Rich text: bold kept; script, handler and a picture from another host dropped.
    assert.equal(await page.locator('.pl-q-text strong').textContent(), 'Indonesia');
    assert.equal(await page.locator('.pl-q-text script').count(), 0);
    assert.equal(await page.locator('.pl-q-text [onerror]').count(), 0);
    assert.equal(await page.locator('.pl-q-text img[src^="https://example.com"]').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    const fontSize = await page.locator('.pl-q-text').evaluate((node) => parseFloat(getComputedStyle(node).fontSize));
    assert.ok(fontSize >= 18, `question text at ${fontSize}px`);

    // Every control is reached with Tab and shows a focus ring.
    let reached = false;
    for (let step = 0; step < 40 && !reached; step++) {
      await page.keyboard.press('Tab');
      reached = await page.evaluate(() => document.activeElement && document.activeElement.id === 'next-button');
    }
    assert.ok(reached, 'Tab reaches the next-question button');
    assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'solid');

    // PG by keyboard: the letter B chooses the second option.
    await page.locator('#question-card').focus();
    await page.keyboard.press('b');
    assert.ok(await page.locator('.pl-option', { hasText: 'Jakarta' }).locator('input').isChecked());
    await screenshot(page, 'player-question-desktop');
    await page.keyboard.press('ArrowRight');

    // PGX: C then A is saved as C,A.
    await page.locator('.pl-q-number', { hasText: 'Soal #2 dari 6' }).waitFor();
    await page.locator('.pl-option', { hasText: 'Tiga' }).click();
    await page.locator('.pl-option', { hasText: 'Dua' }).click();
    await page.locator('#next-button').click();

    // BNR: true for the first statement, false for the second; marked doubtful with R.
    await page.locator('.pl-truth-true').nth(0).click();
    await page.locator('.pl-truth-false').nth(1).click();
    await page.keyboard.press('r');
    assert.ok(await page.locator('#doubt-toggle').isChecked());
    // The focus is on a choice, where the arrow keys move between the choices:
    // the next question is one button away.
    await page.locator('#next-button').click();

    // JDX: a right item first only warns; then A1-B2 and B1-A2.
    await page.locator('[data-side=right][data-key=A2]').click();
    await page.getByText('Silakan klik salah satu butir di Kolom Kiri terlebih dahulu.').waitFor();
    assert.equal(await page.locator('.pl-match-button').first().textContent(), 'Kucing');  // pair code dropped
    await page.locator('[data-side=left][data-key=A1]').click();
    await page.locator('[data-side=right][data-key=B2]').click();
    await page.locator('[data-side=left][data-key=B1]').click();
    await page.locator('[data-side=right][data-key=A2]').click();
    await page.locator('#next-button').click();

    // SKT: the text exactly as typed.
    await page.locator('.pl-input').fill('Fotosintesis ');
    await page.locator('#next-button').click();
    // Arabic text takes its direction from its first letter: right-to-left here.
    assert.equal(await page.locator('.pl-q-text').getAttribute('dir'), 'auto');
    assert.equal(await page.locator('.pl-q-text').evaluate((node) => node.matches(':dir(rtl)')), true);

    await waitForSaved(page);
    assert.equal(await text(page, '#answered-count'), '5 / 6');
    const chips = page.locator('#palette-grid .pl-chip');
    assert.match(await chips.nth(2).getAttribute('class'), /is-doubt/);
    assert.match(await chips.nth(0).getAttribute('class'), /is-answered/);
    assert.doesNotMatch(await chips.nth(5).getAttribute('class'), /is-answered/);
    assert.match(await chips.nth(5).getAttribute('class'), /is-current/);
    await screenshot(page, 'player-palette-desktop');

    // A reload finds every answer and the doubt mark.
    await page.reload();
    await page.locator('.pl-q-number').waitFor();
    const stored = await page.evaluate((id) => ({
      answers: JSON.parse(localStorage.getItem(`cbt_exam_${id}_answers`)),
      doubts: JSON.parse(localStorage.getItem(`cbt_exam_${id}_doubts`)),
      active: JSON.parse(sessionStorage.getItem('cbt_active_session')),
    }), session.sessionId);
    assert.equal(stored.answers[pg], 'B');
    assert.equal(stored.answers[pgx], 'C,A');
    assert.deepEqual(stored.doubts, [bnr]);
    assert.equal(stored.active.session_id, session.sessionId);
    assert.ok(await page.locator('.pl-option', { hasText: 'Jakarta' }).locator('input').isChecked());
    await page.locator('#palette-grid .pl-chip').nth(1).click();
    assert.ok(await page.locator('.pl-option', { hasText: 'Tiga' }).locator('input').isChecked());
    assert.ok(await page.locator('.pl-option', { hasText: 'Dua' }).locator('input').isChecked());
    assert.ok(!(await page.locator('.pl-option', { hasText: 'Empat' }).locator('input').isChecked()));
    await page.locator('#palette-grid .pl-chip').nth(2).click();
    assert.ok(await page.locator('.pl-truth-true input').nth(0).isChecked());
    assert.ok(await page.locator('.pl-truth-false input').nth(1).isChecked());
    assert.ok(await page.locator('#doubt-toggle').isChecked());
    await page.locator('#palette-grid .pl-chip').nth(3).click();
    assert.deepEqual(await page.locator('.pl-match-partner .rich').allTextContents(), ['Mengeong', 'Terbang']);
    await page.locator('#palette-grid .pl-chip').nth(4).click();
    assert.equal(await page.locator('.pl-input').inputValue(), 'Fotosintesis ');

    // The same session on a phone (another device): the server's answers fill it.
    const phone = await openPlayer(session, VIEWPORTS.phone);
    try {
      await phone.page.locator('.pl-q-number').waitFor();
      assert.equal(await text(phone.page, '#answered-count'), '5 / 6');
      await screenshot(phone.page, 'player-question-phone');
      await phone.page.locator('#palette-open').click();
      await phone.page.locator('#palette-grid .pl-chip').first().waitFor({ state: 'visible' });
      // The sheet slides in; the picture is taken once it stands still.
      await phone.page.waitForFunction(() => getComputedStyle(document.getElementById('palette-panel')).transform === 'none');
      await screenshot(phone.page, 'player-palette-phone');
      await phone.page.locator('#palette-grid .pl-chip').nth(4).click();
      await phone.page.locator('.pl-q-number', { hasText: 'Soal #5 dari 6' }).waitFor();
      assert.equal(await phone.page.locator('#palette-panel').isVisible(), false);
      await phone.page.locator('#finish-button').click();
      await phone.page.locator('#finish-dialog').waitFor({ state: 'visible' });
      await screenshot(phone.page, 'player-finish-dialog-phone');
    } finally {
      await phone.context.close();
    }

    // The finish: the summary, then every answer stored and the session closed.
    await page.locator('#finish-button').click();
    await page.locator('#finish-dialog').waitFor({ state: 'visible' });
    assert.equal(await text(page, '#finish-title'), 'Konfirmasi Selesai Ujian');
    assert.equal(await text(page, '#finish-question'),
      'Apakah Anda yakin ingin mengakhiri sesi ujian ini? Setelah diselesaikan, Anda tidak dapat mengubah jawaban lagi.');
    assert.deepEqual(await page.locator('.pl-summary dd').allTextContents(), ['6', '5', '1', '1']);
    await screenshot(page, 'player-finish-dialog-desktop');
    await page.locator('#finish-confirm').click();
    await page.getByText('Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!').waitFor();
    await page.locator('#message-ok').click();
    await page.waitForURL(`${server.baseUrl}/`);

    const state = await savedAnswers(session);
    assert.equal(state.status, 'completed');
    assert.deepEqual(state.saved_answers, {
      [pg]: 'B',
      [pgx]: 'C,A',
      [bnr]: '{"0":"Y","1":"N"}',
      [jdx]: '{"A1":"B2","B1":"A2"}',
      [skt]: 'Fotosintesis ',
    });
    assert.deepEqual(errors, []);
    const foreign = traffic.urls().filter((url) => !url.startsWith(server.baseUrl));
    assert.deepEqual(foreign, [], 'no request leaves the server');
  } finally {
    await context.close();
  }
});

test('a multi-stage exam leads through its break into the next stage', { skip, timeout: 240000 }, async () => {
  const practice = await createBank([
    { question_text: 'Tahap satu soal pertama', question_type: 'PG', options: options([['A', 'satu'], ['B', 'dua']]), correct_answer: 'A' },
  ]);
  const main = await createBank([
    { question_text: 'Tahap dua soal pertama', question_type: 'PG', options: options([['A', 'tiga'], ['B', 'empat']]), correct_answer: 'B' },
  ]);
  const session = await startSession({
    is_multistage: 1,
    stages: [
      { stage_order: 1, stage_name: 'Latihan', bank_id: practice.id, duration_minutes: 10, break_duration_minutes: 1 },
      { stage_order: 2, stage_name: 'Ujian Pokok', bank_id: main.id, duration_minutes: 20 },
    ],
  });
  const { context, page, errors } = await openPlayer(session);
  try {
    await page.locator('.pl-q-text', { hasText: 'Tahap satu soal pertama' }).waitFor();
    assert.match(await text(page, '#exam-title'), / • Latihan$/);
    assert.equal(await text(page, '#finish-label'), 'Selesai Tahap 1');
    assert.deepEqual(await page.locator('#stepper .pl-step-caption').allTextContents(), ['Latihan', 'Ujian Pokok', 'Survei']);
    assert.match(await page.locator('#stepper .pl-step').nth(0).getAttribute('class'), /is-active/);

    await page.locator('.pl-option', { hasText: 'satu' }).click();
    await page.locator('#finish-button').click();
    assert.equal(await text(page, '#finish-title'), 'Konfirmasi Selesai Tahap 1');
    assert.equal(await text(page, '#finish-confirm'), 'Ya, Selesaikan Tahap 1');
    await page.locator('#finish-confirm').click();

    await page.locator('#break-screen').waitFor({ state: 'visible' });
    assert.equal(await text(page, '#break-next'), 'Tahap berikutnya: Ujian Pokok');
    assert.match(await text(page, '#break-button'), /^Tunggu Waktu Jeda \(\d+s\)$/);
    assert.ok(await page.locator('#break-button').isDisabled());
    await screenshot(page, 'player-break-desktop');
    const phone = await openPlayer(session, VIEWPORTS.phone);
    try {
      await phone.page.locator('#break-screen').waitFor({ state: 'visible' });
      assert.equal(await text(phone.page, '#break-next'), 'Tahap berikutnya: Ujian Pokok');
      await screenshot(phone.page, 'player-break-phone');
    } finally {
      await phone.context.close();
    }

    // The break lasts its real minute.
    await page.waitForFunction(() => !document.getElementById('break-button').disabled, null, { timeout: 90000 });
    assert.equal(await text(page, '#break-button'), 'Masuk ke Tahap Berikutnya Sekarang');
    await page.locator('#break-button').click();
    await page.locator('.pl-q-text', { hasText: 'Tahap dua soal pertama' }).waitFor();
    assert.match(await text(page, '#exam-title'), / • Ujian Pokok$/);
    assert.equal(await text(page, '#finish-label'), 'Selesai Ujian');
    assert.match(await page.locator('#stepper .pl-step').nth(0).getAttribute('class'), /is-done/);
    assert.match(await page.locator('#stepper .pl-step').nth(1).getAttribute('class'), /is-active/);

    await page.keyboard.press('b');
    await page.locator('#finish-button').click();
    assert.equal(await text(page, '#finish-title'), 'Konfirmasi Selesai Ujian');
    await page.locator('#finish-confirm').click();
    await page.getByText('Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!').waitFor();

    const state = await savedAnswers(session);
    assert.equal(state.status, 'completed');
    assert.deepEqual(state.saved_answers, { [practice.questionIds[0]]: 'A', [main.questionIds[0]]: 'B' });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the proctor's lock, unlock, message, extra time and finish reach the open player", { skip, timeout: 180000 }, async () => {
  const bank = await createBank([
    { question_text: 'Soal pengawasan', question_type: 'PG', options: options([['A', 'ya'], ['B', 'tidak']]), correct_answer: 'A' },
  ]);
  const session = await startSession({ bank_id: bank.id });
  const { context, page, errors } = await openPlayer(session);
  try {
    await page.locator('.pl-q-number').waitFor();
    const action = async (path, body) => {
      const res = await admin.post(`/api/admin/sessions/${path}`, body);
      assert.equal(res.status, 200, JSON.stringify(res.body));
    };

    await action(`${session.sessionId}/lock`);
    await page.locator('#lock-screen').waitFor({ state: 'visible', timeout: PROCTOR_WAIT });
    assert.equal(await text(page, '#lock-reason'), 'Sesi Anda telah dikunci oleh Pengawas.');
    await screenshot(page, 'player-lock-desktop');
    const phone = await openPlayer(session, VIEWPORTS.phone);
    try {
      await phone.page.locator('#lock-screen').waitFor({ state: 'visible' });
      assert.equal(await text(phone.page, '#lock-reason'),
        'Sesi ujian Anda telah dikunci oleh sistem karena melebihi toleransi pelanggaran.');
      await screenshot(phone.page, 'player-lock-phone');
    } finally {
      await phone.context.close();
    }

    await action(`${session.sessionId}/unlock`);
    await page.locator('#lock-screen').waitFor({ state: 'hidden', timeout: 10000 });
    await page.getByText('Kunci ujian telah dibuka oleh Proktor. Selamat melanjutkan ujian!').waitFor();

    await action('broadcast', { exam_id: session.exam.id, session_ids: [session.sessionId], message: 'Periksa kembali nama dan kelas Anda.' });
    await page.locator('#broadcast-banner').waitFor({ state: 'visible', timeout: PROCTOR_WAIT });
    assert.equal(await text(page, '#broadcast-text'), 'Periksa kembali nama dan kelas Anda.');

    const before = await text(page, '#timer-value');
    assert.match(before, /^00:(29|30):\d\d$/);
    await action(`${session.sessionId}/extend-time`, { minutes: 10 });
    await page.getByText('Waktu ujian telah ditambahkan +10 menit oleh Proktor!').waitFor({ timeout: PROCTOR_WAIT });
    assert.match(await text(page, '#timer-value'), /^00:(39|40):\d\d$/);

    await action(`${session.sessionId}/finish`);
    await page.getByText('Sesi ujian telah diakhiri oleh Pengawas / Proktor.').waitFor({ timeout: PROCTOR_WAIT });
    assert.equal(await page.evaluate(() => sessionStorage.getItem('cbt_active_session')), null);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('violations are reported, and with a limit of three the third locks the session', { skip, timeout: 180000 }, async () => {
  const limit = await admin.post('/api/admin/settings', { max_violations: '3' });
  assert.equal(limit.status, 200, JSON.stringify(limit.body));
  const bank = await createBank([
    { question_text: 'Soal dengan penjagaan', question_type: 'PG', options: options([['A', 'ya'], ['B', 'tidak']]), correct_answer: 'A' },
  ]);
  const session = await startSession({ bank_id: bank.id, enable_lockdown: 1, min_duration_minutes: 1 });
  const { context, page, errors } = await openPlayer(session);
  try {
    await page.locator('.pl-q-number').waitFor();
    // The minimum working time holds the finish button.
    assert.ok(await page.locator('#finish-button').isDisabled());
    // One minute, read within its first second or later.
    assert.match(await text(page, '#min-badge'), /^Min: (00:[0-5]\d|01:00)$/);

    // The first click brings full screen (browsers need a user action for it).
    await page.locator('.pl-option', { hasText: 'ya' }).click();
    await page.waitForFunction(() => Boolean(document.fullscreenElement));
    await page.evaluate(() => document.exitFullscreen());
    await page.locator('#violation-overlay').waitFor({ state: 'visible' });
    assert.equal(await text(page, '#violation-text'), 'Siswa keluar dari mode layar penuh (fullscreen)!');
    assert.equal(await text(page, '#violation-count'), '1 / maks 3 kali');
    await screenshot(page, 'player-violation-desktop');
    await page.locator('#violation-ok').click();
    await page.waitForFunction(() => Boolean(document.fullscreenElement));

    // The page hidden (another tab in front), as the browser reports it.
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
      delete document.visibilityState;
    });
    await page.locator('#violation-overlay').waitFor({ state: 'visible' });
    assert.equal(await text(page, '#violation-text'), 'Siswa terdeteksi berpindah tab browser!');
    assert.equal(await text(page, '#violation-count'), '2 / maks 3 kali');
    await page.locator('#violation-ok').click();
    await page.waitForFunction(() => Boolean(document.fullscreenElement));

    await page.evaluate(() => document.exitFullscreen());
    await page.locator('#lock-screen').waitFor({ state: 'visible' });
    assert.equal(await text(page, '#lock-reason'), 'Sesi ujian Anda telah dikunci oleh sistem karena melebihi toleransi pelanggaran.');
    assert.equal(await text(page, '#lock-count'), '3 dari batas maks 3 kali');

    const monitoring = await admin.get(`/api/admin/monitoring?exam_id=${session.exam.id}`);
    const line = monitoring.body.data.find((item) => item.session_id === session.sessionId);
    assert.equal(line.status, 'locked');
    assert.equal(line.violations_count, 3);
    const feed = await admin.get(`/api/admin/violations/recent?exam_id=${session.exam.id}`);
    assert.deepEqual(feed.body.data.map((v) => v.violation_type), ['fullscreen_exit', 'tab_switch', 'fullscreen_exit']);

    // The proctor unlocks: the lock screen goes within a round of its 3-second check.
    const unlocked = await admin.post(`/api/admin/sessions/${session.sessionId}/unlock`);
    assert.equal(unlocked.status, 200);
    await page.locator('#lock-screen').waitFor({ state: 'hidden', timeout: 10000 });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await admin.post('/api/admin/settings', { max_violations: '5' });
  }
});

test('answers typed while the network is down arrive once it is back', { skip, timeout: 180000 }, async () => {
  const bank = await createBank([
    { question_text: 'Soal sebelum putus', question_type: 'PG', options: options([['A', 'satu'], ['B', 'dua']]), correct_answer: 'A' },
    { question_text: 'Soal saat putus', question_type: 'PG', options: options([['A', 'tiga'], ['B', 'empat']]), correct_answer: 'B' },
    { question_text: 'Uraikan saat putus', question_type: 'ESY', correct_answer: '' },
  ]);
  const [first, second, essay] = bank.questionIds;
  const session = await startSession({ bank_id: bank.id });
  const { context, page, errors } = await openPlayer(session);
  try {
    await page.locator('.pl-q-number').waitFor();
    await page.locator('.pl-option', { hasText: 'satu' }).click();
    await page.locator('#next-button').click();
    await waitForSaved(page);

    await context.setOffline(true);
    await page.locator('.pl-option', { hasText: 'empat' }).click();
    await page.locator('#next-button').click();
    await page.locator('.pl-textarea').fill('Jawaban yang diketik tanpa jaringan.');
    await page.locator('#prev-button').click();
    await page.locator('#offline-banner').waitFor({ state: 'visible' });
    await page.waitForFunction(() => document.getElementById('save-label').textContent === 'Gagal sync (offline)', null, { timeout: 12000 });
    assert.match(await text(page, '#save-detail'), /^Belum tersimpan: 2 jawaban · terakhir \d\d:\d\d:\d\d$/);
    await screenshot(page, 'player-offline-desktop');
    assert.deepEqual((await savedAnswers(session)).saved_answers, { [first]: 'A' });

    // Finishing without a network fails calmly and leaves the way open.
    await page.locator('#finish-button').click();
    await page.locator('#finish-confirm').click();
    await page.locator('#finish-error').waitFor({ state: 'visible' });
    assert.equal(await text(page, '#finish-error'), 'Gagal memproses penyelesaian ujian');
    assert.equal(await page.locator('#finish-confirm').isEnabled(), true);
    await page.locator('#finish-cancel').click();
    assert.equal((await savedAnswers(session)).status, 'in_progress');

    await context.setOffline(false);
    await waitForSaved(page);
    assert.equal(await page.locator('#offline-banner').isVisible(), false);
    assert.deepEqual((await savedAnswers(session)).saved_answers,
      { [first]: 'A', [second]: 'B', [essay]: 'Jawaban yang diketik tanpa jaringan.' });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('when the time runs out the answers are sent and the exam is finished without asking', { skip, timeout: 120000 }, async () => {
  const bank = await createBank([
    { question_text: 'Soal terakhir', question_type: 'PG', options: options([['A', 'benar'], ['B', 'salah']]), correct_answer: 'A' },
  ]);
  const session = await startSession({ bank_id: bank.id });
  // The stored session data of a student who has 8 seconds left: the player
  // counts down from the time stored with it.
  const state = await savedAnswers(session);
  const nearlyOver = { ...state, remaining_seconds: 8 };
  const { context: playerContext, page, errors } = await openPlayerWithStoredSession(session, nearlyOver);
  try {
    await page.locator('.pl-q-number').waitFor();
    assert.equal(await page.locator('#timer').getAttribute('data-level'), 'danger');
    await page.locator('.pl-option', { hasText: 'benar' }).click();
    await page.getByText('Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!').waitFor({ timeout: 20000 });
    assert.equal(await page.locator('#finish-dialog').isVisible(), false);
    const after = await savedAnswers(session);
    assert.equal(after.status, 'completed');
    assert.deepEqual(after.saved_answers, { [bank.questionIds[0]]: 'A' });
    assert.deepEqual(errors, []);
  } finally {
    await playerContext.close();
  }
});

async function openPlayerWithStoredSession(session, stored) {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  const [name, value] = session.student.cookie.split('=');
  await context.addCookies([{ name, value, url: server.baseUrl }]);
  await context.addInitScript((data) => {
    if (!sessionStorage.getItem('test_stored_once')) {
      sessionStorage.setItem('test_stored_once', '1');
      sessionStorage.setItem('cbt_active_session', JSON.stringify(data));
    }
  }, stored);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${server.baseUrl}/exam.html?session_id=${session.sessionId}`);
  return { context, page, errors };
}

test('an exam with the webcam sends a picture after the camera opens', { skip, timeout: 120000 }, async () => {
  // A browser with a made-up camera that needs no permission prompt.
  const { chromium: engine } = await import('playwright-core');
  const cameraBrowser = await engine.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
  });
  try {
    const bank = await createBank([
      { question_text: 'Soal berkamera', question_type: 'PG', options: options([['A', 'ya'], ['B', 'tidak']]), correct_answer: 'A' },
    ]);
    const session = await startSession({ bank_id: bank.id, enable_webcam: 1 });
    const { context, page, errors } = await openPlayer(session, VIEWPORTS.desktop, cameraBrowser);
    try {
      await page.locator('#camera-indicator').waitFor({ state: 'visible' });
      let snapshots = [];
      for (let round = 0; round < 40 && snapshots.length === 0; round++) {
        await page.waitForTimeout(250);
        const res = await admin.get(`/api/admin/sessions/${session.sessionId}/snapshots`);
        snapshots = res.body.data || [];
      }
      assert.equal(snapshots.length, 1);
      assert.equal(snapshots[0].event_type, 'start');
      const picture = await fetch(server.baseUrl + snapshots[0].snapshot_url, { headers: { Cookie: admin.cookie } });
      const bytes = new Uint8Array(await picture.arrayBuffer());
      assert.deepEqual([...bytes.slice(0, 2)], [0xff, 0xd8], 'a JPEG picture');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  } finally {
    await cameraBrowser.close();
  }
});

test('start-up without a readable session, or with no questions, says so and leads back', { skip, timeout: 120000 }, async () => {
  const bank = await createBank([
    { question_text: 'Soal yang akan dihapus', question_type: 'PG', options: options([['A', 'ya'], ['B', 'tidak']]), correct_answer: 'A' },
  ]);
  const session = await startSession({ bank_id: bank.id });

  // A session id that is not the student's own.
  const stranger = await openPlayer({ ...session, sessionId: session.sessionId + 1000 });
  try {
    await stranger.page.getByText('Sesi ujian tidak ditemukan. Anda akan dialihkan ke halaman utama.').waitFor();
    await stranger.page.locator('#message-ok').click();
    await stranger.page.waitForURL(`${server.baseUrl}/`);
  } finally {
    await stranger.context.close();
  }

  // The bank emptied after the start.
  const cleared = await admin.post(`/api/admin/banks/${bank.id}/clear`);
  assert.equal(cleared.status, 200, JSON.stringify(cleared.body));
  const empty = await openPlayer(session);
  try {
    await empty.page.getByText('Daftar Soal Kosong').waitFor();
    assert.equal(await empty.page.locator('#empty-panel a').getAttribute('href'), '/');
    assert.deepEqual(empty.errors, []);
  } finally {
    await empty.context.close();
  }
});

test('answers taken back leave their questions unanswered', { skip, timeout: 120000 }, async () => {
  const bank = await createBank([
    { question_text: 'Pilih yang genap.', question_type: 'PGX', options: options([['A', 'Dua'], ['B', 'Tiga'], ['C', 'Empat']]), correct_answer: 'A,C' },
    { question_text: 'Jodohkan.', question_type: 'JD', options: options([['A', '[A1] Merah'], ['B', '(B2) Apel'], ['C', 'Daun'], ['D', 'Hijau']]), correct_answer: '' },
  ]);
  const [pgx, jd] = bank.questionIds;
  const session = await startSession({ bank_id: bank.id });
  const { context, page, errors } = await openPlayer(session);
  try {
    await page.locator('.pl-q-number').waitFor();
    const chip = (n) => page.locator('#palette-grid .pl-chip').nth(n);
    const stored = () => page.evaluate((id) => JSON.parse(localStorage.getItem(`cbt_exam_${id}_answers`)), session.sessionId);

    await page.locator('.pl-option', { hasText: 'Empat' }).click();
    await page.locator('.pl-option', { hasText: 'Dua' }).click();
    assert.equal((await stored())[pgx], 'C,A');
    await page.locator('.pl-option', { hasText: 'Empat' }).click();
    assert.equal((await stored())[pgx], 'A');
    await page.locator('.pl-option', { hasText: 'Dua' }).click();
    assert.equal((await stored())[pgx], '');
    assert.doesNotMatch(await chip(0).getAttribute('class'), /is-answered/);

    // Keys without pair codes: the first half on the left, codes dropped from the texts.
    await page.locator('#next-button').click();
    assert.deepEqual(await page.locator('[data-side=left]').evaluateAll((nodes) => nodes.map((n) => n.dataset.key)), ['A', 'B']);
    assert.deepEqual(await page.locator('[data-side=left]').allTextContents(), ['Merah', 'Apel']);
    await page.locator('[data-side=left][data-key=A]').click();
    await page.locator('[data-side=right][data-key=D]').click();
    assert.equal((await stored())[jd], '{"A":"D"}');
    assert.match(await chip(1).getAttribute('class'), /is-answered/);
    await page.getByRole('button', { name: '✕ Batal' }).click();
    assert.equal((await stored())[jd], '{}');
    assert.doesNotMatch(await chip(1).getAttribute('class'), /is-answered/);
    assert.equal(await text(page, '#answered-count'), '0 / 2');

    await page.locator('#prev-button').click();
    await waitForSaved(page);
    assert.deepEqual((await savedAnswers(session)).saved_answers, { [pgx]: '', [jd]: '{}' });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('from the portal the token leads into the player with the stored session', { skip, timeout: 120000 }, async () => {
  const bank = await createBank([
    { question_text: 'Soal dari portal', question_type: 'PG', options: options([['A', 'ya'], ['B', 'tidak']]), correct_answer: 'A' },
  ]);
  made += 1;
  const token = `PT${String(made).padStart(4, '0')}`;
  const username = `portal${made}`;
  await admin.createStudent({ username, full_name: 'Dewi Lestari', class_name: 'IX B' });
  await admin.createExam({ title: 'Ujian Lewat Portal', token, bank_id: bank.id, duration_minutes: 45 });

  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    const sessionReads = [];
    page.on('request', (req) => {
      if (/\/api\/student\/sessions\/\d+$/.test(new URL(req.url()).pathname)) sessionReads.push(req.url());
    });
    await page.goto(`${server.baseUrl}/`);
    await page.getByLabel('Username / NIS').fill(username);
    await page.getByLabel('Password', { exact: true }).fill(STUDENT_PASSWORD);
    await page.getByRole('button', { name: 'Masuk', exact: true }).click();
    const card = page.locator('#exam-list li[data-exam-id]').filter({ has: page.getByRole('heading', { name: 'Ujian Lewat Portal' }) });
    await card.getByRole('button', { name: 'Masukkan Token & Mulai' }).click();
    const tokenInput = page.getByRole('dialog').getByLabel('Token Ujian');
    await tokenInput.fill(token);
    await tokenInput.press('Enter');

    await page.waitForURL(/\/exam\.html\?session_id=\d+$/);
    await page.locator('.pl-q-text', { hasText: 'Soal dari portal' }).waitFor();
    assert.equal(await text(page, '#student-name span'), 'Dewi Lestari (IX B)');
    assert.equal(await text(page, '#exam-title'), 'Ujian Lewat Portal');
    assert.match(await text(page, '#timer-value'), /^00:4[45]:\d\d$/);
    // The start answer stored by the portal is used as it is: no state read at start-up.
    assert.deepEqual(sessionReads, []);
  } finally {
    await context.close();
  }
});
