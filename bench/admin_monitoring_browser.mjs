// The administrator's monitoring screen on exam day, in Debian's Chromium
// against a real server: one exam with 5,000 running sessions (students
// imported from CSV, logged in and started through the API), a few hundred
// of them changing between refreshes (answers saved, sessions locked and
// unlocked). Reports the main thread's work for one refresh: the screen's
// own update (between its performance marks) and the long tasks the
// browser saw from the moment the round started (parsing included).
// Target on this machine: no task over 50 ms.
//
// Usage: node bench/admin_monitoring_browser.mjs [path/to/taruvo]
import { loadavg } from 'node:os';
import { resolve } from 'node:path';
import { importRoster } from './roster.mjs';

process.env.TARUVO_BIN = resolve(process.argv[2] || 'build/taruvo');
const harness = await import('../web/tests/harness.mjs');
const { ApiClient, STUDENT_PASSWORD, adminClient, launchBrowser, newPage, skipReason, startServer } = harness;

const SESSIONS = 5000;
const CONCURRENCY = 16;
const ROUNDS = 9;
const SAVES_PER_ROUND = 200;
const LOCKS_PER_ROUND = 100;
const TOKEN = 'RAMAI5';

/** Runs work(item) over the items, at most `limit` at a time. */
async function pool(items, limit, work) {
  const results = new Array(items.length);
  let next = 0;
  await Promise.all(Array.from({ length: limit }, async () => {
    while (next < items.length) {
      const index = next++;
      results[index] = await work(items[index], index);
    }
  }));
  return results;
}

async function startStudent(baseUrl, username) {
  const student = new ApiClient(baseUrl);
  await student.login(username, STUDENT_PASSWORD);
  const started = await student.post('/api/student/exams/start', { token: TOKEN });
  if (started.status !== 200) throw new Error(`start ${username}: ${started.status} ${JSON.stringify(started.body)}`);
  return { student, sessionId: started.body.data.session_id, questions: started.body.data.questions.map((q) => q.id) };
}

async function checked(promise, what) {
  const res = await promise;
  if (res.status !== 200) throw new Error(`${what}: ${res.status} ${JSON.stringify(res.body)}`);
  return res;
}

// Between two refreshes: answers saved by some students, some sessions
// locked and those of the previous round unlocked. The newest sessions are
// among them, so the rows on the first page change too.
async function changeSessions(admin, sessions, round) {
  const offset = round * 37;
  const saving = sessions.slice(offset, offset + SAVES_PER_ROUND);
  await pool(saving, CONCURRENCY, (s) => checked(s.student.post('/api/student/answers/save', {
    session_id: s.sessionId,
    answers: [{ question_id: s.questions[round % s.questions.length], selected_answer: 'A' }],
  }), 'save'));
  const locking = sessions.slice(SAVES_PER_ROUND + round * LOCKS_PER_ROUND, SAVES_PER_ROUND + (round + 1) * LOCKS_PER_ROUND);
  await checked(admin.post('/api/admin/sessions/batch-action', { action: 'lock', session_ids: locking.map((s) => s.sessionId) }), 'lock');
  if (round > 0) {
    const unlocking = sessions.slice(SAVES_PER_ROUND + (round - 1) * LOCKS_PER_ROUND, SAVES_PER_ROUND + round * LOCKS_PER_ROUND);
    await checked(admin.post('/api/admin/sessions/batch-action', { action: 'unlock', session_ids: unlocking.map((s) => s.sessionId) }), 'unlock');
  }
}

// In the page: waits for the next refresh that starts after this call and
// answers its figures.
function measureNextRefresh() {
  return new Promise((resolvePromise) => {
    const since = performance.now();
    const tasks = [];
    const longTasks = new PerformanceObserver((list) => tasks.push(...list.getEntries()));
    longTasks.observe({ type: 'longtask' });
    const updates = new PerformanceObserver((list) => {
      const update = list.getEntries().find((e) => e.name === 'monitoring-update' && e.startTime > since);
      if (!update) return;
      updates.disconnect();
      // Two frames later every task of the round has ended and been reported.
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
        longTasks.disconnect();
        const mine = tasks.filter((t) => t.startTime >= since);
        resolvePromise({
          update: update.duration,
          longest: Math.max(0, ...mine.map((t) => t.duration)),
          total: mine.reduce((sum, t) => sum + t.duration, 0),
          count: mine.length,
        });
      }, 50)));
    });
    updates.observe({ type: 'measure' });
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

async function main() {
  const reason = skipReason();
  if (reason) {
    console.log(`== admin monitoring console: skipped (${reason})`);
    return;
  }
  const server = await startServer();
  const chromium = await launchBrowser();
  try {
    const admin = await adminClient(server);
    await importRoster(server, admin, { prefix: 'm', count: SESSIONS, name: 'Peserta Monitoring' });
    const bank = await admin.createBank({ code: 'RAMAI', title: 'Bank hari ujian', questions: 20 });
    const exam = await admin.createExam({ title: 'Ujian Hari Besar', token: TOKEN, bank_id: bank.id, duration_minutes: 120 });

    const setupStart = Date.now();
    const usernames = Array.from({ length: SESSIONS }, (_, i) => `m${String(i + 1).padStart(5, '0')}`);
    const started = await pool(usernames, CONCURRENCY, (u) => startStudent(server.baseUrl, u));
    // Newest first, as the screen lists them.
    const sessions = started.sort((a, b) => b.sessionId - a.sessionId);
    console.log(`   (${SESSIONS} students logged in and started in ${((Date.now() - setupStart) / 1000).toFixed(1)} s)`);

    const { page } = await newPage(chromium.browser);
    await page.goto(`${server.baseUrl}/admin.html`);
    await page.getByLabel('Username').fill('admin');
    await page.getByLabel('Password').fill(harness.ADMIN_PASSWORD);
    await page.getByRole('button', { name: 'Masuk', exact: true }).click();
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    await page.locator('a[data-screen=monitoring]').click();
    await page.getByLabel('Ujian', { exact: true }).selectOption(String(exam.id));
    await page.getByText('Menampilkan 1–50 dari 5.000 sesi').waitFor({ timeout: 60000 });

    const figures = [];
    for (let round = 0; round < ROUNDS; round++) {
      await changeSessions(admin, sessions, round);
      figures.push(await page.evaluate(measureNextRefresh));
    }
    // Long tasks are only reported from 50 ms on; the parse of the list
    // (the other part of a round's main-thread work) is timed on its own.
    const parse = await page.evaluate(async (examId) => {
      const text = await (await fetch(`/api/admin/monitoring?exam_id=${examId}`)).text();
      const times = [];
      for (let i = 0; i < 5; i++) {
        const t0 = performance.now();
        JSON.parse(text);
        times.push(performance.now() - t0);
      }
      return { bytes: text.length, time: times.sort((a, b) => a - b)[2] };
    }, exam.id);
    const locked = await page.locator('[data-counter=locked] p').textContent();
    const longest = figures.map((f) => f.longest);
    const totals = figures.map((f) => f.total);
    const updates = figures.map((f) => f.update);
    console.log(`== admin monitoring console, ${SESSIONS} sessions, ${SAVES_PER_ROUND} saves + ${LOCKS_PER_ROUND} locks between refreshes ` +
      `(${ROUNDS} refreshes; median / worst): screen update ${ms(median(updates))} / ${ms(Math.max(...updates))}, ` +
      `long tasks (50 ms and over) ${figures.reduce((n, f) => n + f.count, 0)}, longest ${ms(Math.max(...longest))} (target: under 50), ` +
      `long-task total per refresh ${ms(median(totals))} / ${ms(Math.max(...totals))}; ` +
      `parsing the ${(parse.bytes / 1e6).toFixed(1)} MB list ${ms(parse.time)}; ${locked} locked on screen`);
    // The machine is shared: the load says how far the worst round can be trusted.
    console.log(`   (screen update per refresh: ${updates.map((u) => u.toFixed(1)).join(', ')} ms; ` +
      `load average ${loadavg().map((l) => l.toFixed(1)).join(' ')})`);
  } finally {
    await chromium.close();
    await server.stop();
  }
}

await main();
