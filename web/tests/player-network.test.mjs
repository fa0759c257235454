// The exam player as a school network serves it: on a plain-HTTP address
// that is not the server's own machine (cbt.sekolah.test, mapped to
// 127.0.0.1 and so not a secure context) the camera cannot open, the student
// is told and still takes the exam, and a reload while the network is down
// is warned about; on a secure origin (127.0.0.1) the service worker keeps
// the player, so a reload without the network opens the exam again with
// every answer, and the answers reach the server once the network is back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer, connect } from 'node:net';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { ApiClient, STUDENT_PASSWORD, VIEWPORTS, adminClient, chromiumPath, newPage, screenshot, skipReason, startServer } from './harness.mjs';

const skip = skipReason() || false;
const SCHOOL_HOST = 'cbt.sekolah.test';
let server;
let admin;
let browser;
let made = 0;

before(async () => {
  if (skip) return;
  server = await startServer();
  admin = await adminClient(server);
  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--host-resolver-rules=MAP ${SCHOOL_HOST} 127.0.0.1`],
  });
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

const options = (pairs) => JSON.stringify(pairs.map(([key, text]) => ({ key, text })));

// A student with a started session of a new exam on three questions, on the
// file's server unless another is given.
async function startSession(examFields = {}, on = { server, admin }) {
  const { server, admin } = on;
  made += 1;
  const bank = await admin.expectCreated('/api/admin/banks', { code: `NET${made}`, title: `Bank Jaringan ${made}` });
  const questionIds = [];
  for (const question of [
    { question_text: 'Soal pertama', question_type: 'PG', options: options([['A', 'satu'], ['B', 'dua']]), correct_answer: 'A' },
    { question_text: 'Soal kedua', question_type: 'PG', options: options([['A', 'tiga'], ['B', 'empat']]), correct_answer: 'B' },
    { question_text: 'Uraikan', question_type: 'ESY', correct_answer: '' },
  ]) {
    const created = await admin.expectCreated(`/api/admin/banks/${bank.id}/questions`, { score_weight: 1, ...question });
    questionIds.push(created.id);
  }
  const token = `NT${String(made).padStart(4, '0')}`;
  const username = `jaringan${made}`;
  await admin.createStudent({ username, full_name: `Siswa Jaringan ${made}`, class_name: 'XI' });
  await admin.createExam({ title: `Ujian Jaringan ${made}`, token, duration_minutes: 30, bank_id: bank.id,
    randomize_questions: 0, randomize_options: 0, ...examFields });
  const student = new ApiClient(server.baseUrl);
  const user = await student.login(username, STUDENT_PASSWORD);
  const started = await student.post('/api/student/exams/start', { token, username });
  assert.equal(started.status, 200, JSON.stringify(started.body));
  return { student, user, questionIds, sessionId: started.body.data.session_id };
}

async function openPlayer(session, origin) {
  const { context, page } = await newPage(browser, VIEWPORTS.desktop);
  const [name, value] = session.student.cookie.split('=');
  await context.addCookies([{ name, value, url: origin }]);
  await context.addInitScript((user) => {
    if (!localStorage.getItem('cbt_student')) localStorage.setItem('cbt_student', JSON.stringify(user));
  }, session.user);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${origin}/exam.html?session_id=${session.sessionId}`);
  await page.locator('.pl-q-number').waitFor();
  return { context, page, errors };
}

// A cable between the browser and the server that a test can pull. The
// browser's own offline switch lets a request through while one page is
// being replaced by the next, so a reload "offline" could still reach the
// server; pulling the cable cuts every connection, as a dead network does.
async function startCable(serverPort) {
  const sockets = new Set();
  const track = (socket) => { sockets.add(socket); socket.on('close', () => sockets.delete(socket)); };
  const listener = createServer((client) => {
    const upstream = connect(serverPort, '127.0.0.1');
    track(client);
    track(upstream);
    client.on('error', () => upstream.destroy());
    upstream.on('error', () => client.destroy());
    client.pipe(upstream).pipe(client);
  });
  const listen = (port) => new Promise((resolve, reject) => {
    listener.once('error', reject);
    listener.listen(port, '127.0.0.1', () => { listener.off('error', reject); resolve(); });
  });
  await listen(0);
  const { port } = listener.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    async pull() {
      const closed = new Promise((resolve) => listener.close(resolve));
      for (const socket of sockets) socket.destroy();
      await closed;
    },
    plugIn: () => listen(port),
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => listener.close(() => resolve()));
    },
  };
}

async function savedAnswers(session) {
  const state = await session.student.get(`/api/student/sessions/${session.sessionId}`);
  assert.equal(state.status, 200, JSON.stringify(state.body));
  return state.body.data.saved_answers;
}

const waitForLabel = (page, label, timeout = 12000) => page.waitForFunction(
  (wanted) => document.getElementById('save-label').textContent === wanted, label, { timeout });

// Seconds left as the timer shows them (HH:MM:SS).
async function secondsLeft(page) {
  const shown = await page.locator('#timer-value').textContent();
  const [h, m, s] = shown.split(':').map(Number);
  return h * 3600 + m * 60 + s;
}

test('on a plain-HTTP school address the camera notice shows, the exam goes on, and a reload offline is warned about', { skip, timeout: 120000 }, async () => {
  const session = await startSession({ enable_webcam: 1 });
  const origin = `http://${SCHOOL_HOST}:${server.port}`;
  const { context, page, errors } = await openPlayer(session, origin);
  try {
    assert.equal(await page.evaluate(() => window.isSecureContext), false);
    const banner = page.locator('#camera-banner');
    await banner.waitFor({ state: 'visible' });
    assert.match(await banner.textContent(), /KAMERA TIDAK AKTIF.*tidak memakai HTTPS.*Lanjutkan ujian/s);
    assert.equal(await page.locator('#camera-indicator').isVisible(), false);
    await screenshot(page, 'player-camera-notice-desktop');

    // The exam itself goes on.
    await page.locator('.pl-option', { hasText: 'satu' }).click();
    await waitForLabel(page, 'Tersimpan Otomatis');
    assert.deepEqual(await savedAnswers(session), { [session.questionIds[0]]: 'A' });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.offlineReady), 'false');

    // No worker can keep this page: leaving it offline with an answer
    // waiting asks first (the browser shows its own "leave site?" question
    // when the handler cancels the event); online, nothing asks.
    const leavingAsks = () => page.evaluate(() => {
      const leaving = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(leaving);
      return leaving.defaultPrevented;
    });
    assert.equal(await leavingAsks(), false);
    await context.setOffline(true);
    await page.locator('#next-button').click();
    await page.locator('.pl-option', { hasText: 'empat' }).click();
    await page.locator('#offline-banner').waitFor({ state: 'visible', timeout: 12000 });
    assert.equal(await leavingAsks(), true);
    await context.setOffline(false);
    await waitForLabel(page, 'Tersimpan Otomatis');
    assert.equal(await leavingAsks(), false);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('on a secure origin a camera that cannot open is told about too', { skip, timeout: 60000 }, async () => {
  const session = await startSession({ enable_webcam: 1 });
  const { context, page } = await openPlayer(session, server.baseUrl);
  try {
    assert.equal(await page.evaluate(() => window.isSecureContext), true);
    const banner = page.locator('#camera-banner');
    await banner.waitFor({ state: 'visible' });
    // This browser has no camera, or refuses it without a prompt to answer.
    assert.match(await banner.textContent(), /Kamera tidak ditemukan|Izin kamera ditolak|Kamera tidak dapat dibuka/);
  } finally {
    await context.close();
  }
});

test('on a secure origin a reload while offline opens the exam with every answer, sent once the network is back', { skip, timeout: 120000 }, async () => {
  const session = await startSession();
  const [first, second, essay] = session.questionIds;
  const cable = await startCable(server.port);
  const { context, page, errors } = await openPlayer(session, cable.origin);
  try {
    await page.waitForFunction(() => document.documentElement.dataset.offlineReady === 'true', null, { timeout: 15000 });
    await page.locator('.pl-option', { hasText: 'satu' }).click();
    await waitForLabel(page, 'Tersimpan Otomatis');

    await context.setOffline(true);
    await cable.pull();
    await page.locator('#next-button').click();
    await page.locator('.pl-option', { hasText: 'empat' }).click();
    await page.locator('#next-button').click();
    await page.locator('.pl-textarea').fill('Diketik tanpa jaringan.');
    await waitForLabel(page, 'Gagal sync (offline)');
    const before = await secondsLeft(page);

    // A worker keeps this page, so nothing asks before the reload.
    page.on('dialog', (dialog) => { errors.push(`unexpected ${dialog.type()} dialog`); dialog.dismiss(); });
    await page.reload();
    await page.locator('.pl-q-number').waitFor();
    const after = await secondsLeft(page);
    // The stored time is rounded to whole seconds when the page goes.
    assert.ok(after > 0 && after <= before + 1, `countdown went on: ${before} s before the reload, ${after} s after`);
    assert.equal(await page.locator('#answered-count').textContent(), '3 / 3');
    await page.locator('#palette-grid .pl-chip').nth(2).click();
    assert.equal(await page.locator('.pl-textarea').inputValue(), 'Diketik tanpa jaringan.');
    await page.locator('#palette-grid .pl-chip').nth(1).click();
    assert.ok(await page.locator('.pl-option', { hasText: 'empat' }).locator('input').isChecked());
    assert.deepEqual(await savedAnswers(session), { [first]: 'A' });
    await screenshot(page, 'player-offline-reload-desktop');

    await cable.plugIn();
    await context.setOffline(false);
    await waitForLabel(page, 'Tersimpan Otomatis', 20000);
    assert.deepEqual(await savedAnswers(session), { [first]: 'A', [second]: 'B', [essay]: 'Diketik tanpa jaringan.' });

    // The API is never answered from the worker's cache.
    const kept = await page.evaluate(async () => {
      const urls = [];
      for (const name of await caches.keys()) {
        for (const request of await (await caches.open(name)).keys()) urls.push(new URL(request.url).pathname);
      }
      return urls;
    });
    assert.ok(kept.includes('/exam.html'), kept.join(' '));
    assert.deepEqual(kept.filter((path) => path.startsWith('/api/')), []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await cable.close();
  }
});

// Another program holding the database's write lock, as a backup tool or a
// long maintenance statement would: the server's writes wait its busy time
// and are then answered 503 "busy" with Retry-After.
async function holdWriteLock(dbPath) {
  const holder = spawn('sqlite3', [dbPath], { stdio: ['pipe', 'pipe', 'inherit'] });
  let said = '';
  const locked = new Promise((resolve, reject) => {
    holder.stdout.on('data', (chunk) => { said += chunk; if (said.includes('locked')) resolve(); });
    holder.on('exit', (code) => reject(new Error(`sqlite3 ended (${code}) before taking the lock`)));
  });
  holder.stdin.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
  await locked;
  return {
    release: () => new Promise((resolve) => {
      holder.on('exit', resolve);
      holder.stdin.end('ROLLBACK;\n.quit\n');
    }),
  };
}

test('a busy server (503) keeps the answers waiting, whole, and they are saved once it answers again', { skip, timeout: 120000 }, async () => {
  // A server of this test's own with a short busy time, so a held lock
  // turns into 503 answers quickly.
  const busyServer = await startServer({ env: { DB_BUSY_TIMEOUT: '300' } });
  let lock = null;
  let context = null;
  try {
    const session = await startSession({}, { server: busyServer, admin: await adminClient(busyServer) });
    const [first, second, essay] = session.questionIds;
    const opened = await openPlayer(session, busyServer.baseUrl);
    context = opened.context;
    const { page, errors } = opened;
    await page.locator('.pl-option', { hasText: 'satu' }).click();
    await page.locator('#next-button').click();
    await waitForLabel(page, 'Tersimpan Otomatis');

    // Every save sent while the lock is held, with its answer count and status.
    const saves = [];
    page.on('response', (response) => {
      if (!response.url().endsWith('/api/student/answers/save')) return;
      saves.push({ answers: JSON.parse(response.request().postData()).answers.length, status: response.status() });
    });
    lock = await holdWriteLock(join(busyServer.dataDir, 'cbt.db'));
    await page.locator('.pl-option', { hasText: 'empat' }).click();
    await page.locator('#next-button').click();
    await page.locator('.pl-textarea').fill('Ditulis saat server sibuk.');
    await page.locator('#prev-button').click();
    await page.waitForFunction(() => document.getElementById('save-detail').textContent.startsWith('Belum tersimpan: 2 jawaban'),
      null, { timeout: 15000 });
    // Two rounds that carried both answers and were refused as busy.
    const busyRoundsWithBoth = () => saves.filter((save) => save.answers === 2 && save.status === 503).length;
    for (const deadline = Date.now() + 20000; busyRoundsWithBoth() < 2 && Date.now() < deadline;) {
      await page.waitForTimeout(200);
    }
    assert.ok(busyRoundsWithBoth() >= 2, JSON.stringify(saves));
    // A busy answer says nothing about the answers themselves: once both
    // wait, the batch is never split into single saves.
    const firstWithBoth = saves.findIndex((save) => save.answers === 2);
    assert.deepEqual(saves.slice(firstWithBoth).filter((save) => save.answers !== 2), [], JSON.stringify(saves));
    assert.ok(saves.every((save) => save.status === 503), JSON.stringify(saves));
    assert.deepEqual(await savedAnswers(session), { [first]: 'A' });
    assert.equal(await page.locator('#offline-banner').isVisible(), false);

    await lock.release();
    lock = null;
    await waitForLabel(page, 'Tersimpan Otomatis', 15000);
    assert.deepEqual(await savedAnswers(session), { [first]: 'A', [second]: 'B', [essay]: 'Ditulis saat server sibuk.' });
    assert.deepEqual(errors, []);
  } finally {
    if (lock) await lock.release();
    if (context) await context.close();
    await busyServer.stop();
  }
});
