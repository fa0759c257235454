// The administrator's student table with 10,000 students, in Debian's
// Chromium against a real server: the time from choosing the screen to the
// first painted table, and from the end of the typing pause to a painted
// search result. Targets on this machine: 500 ms and 100 ms.
//
// Usage: node bench/admin_students_browser.mjs [path/to/taruvo]
import { resolve } from 'node:path';
import { importRoster } from './roster.mjs';

process.env.TARUVO_BIN = resolve(process.argv[2] || 'build/taruvo');
const harness = await import('../web/tests/harness.mjs');
const { adminClient, launchBrowser, newPage, skipReason, startServer } = harness;

const STUDENTS = 10000;
const SEARCH_DELAY = 300;
const ROUNDS = 5;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const reason = skipReason();
  if (reason) {
    console.log(`== admin student table: skipped (${reason})`);
    return;
  }
  const server = await startServer();
  const chromium = await launchBrowser();
  try {
    const admin = await adminClient(server);
    await importRoster(server, admin, { prefix: 'b', count: STUDENTS, name: 'Peserta Uji' });

    const { page } = await newPage(chromium.browser);
    await page.goto(`${server.baseUrl}/admin.html`);
    await page.getByLabel('Username').fill('admin');
    await page.getByLabel('Password').fill(harness.ADMIN_PASSWORD);
    await page.getByRole('button', { name: 'Masuk', exact: true }).click();
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();

    const firstPaint = [];
    const search = [];
    for (let round = 0; round < ROUNDS; round++) {
      await page.locator('a[data-screen=dashboard]').click();
      firstPaint.push(await page.evaluate(async () => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        const t0 = performance.now();
        document.querySelector('a[data-screen=students]').click();
        while (!/dari 10\.000 siswa/.test(document.querySelector('[data-screen=students] p[role=status]')?.textContent || '')) await frame();
        await frame();
        return performance.now() - t0;
      }));
      search.push(await page.evaluate(async ({ delay, round }) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        const input = document.querySelector('[data-screen=students] input[name=search]');
        const summary = document.querySelector('[data-screen=students] p[role=status]');
        const t0 = performance.now();
        input.value = `Peserta Uji ${1234 + round}`;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        while (!/dari 1 siswa/.test(summary.textContent)) await frame();
        await frame();
        return performance.now() - t0 - delay;
      }, { delay: SEARCH_DELAY, round }));
    }
    console.log(`== admin student table, ${STUDENTS} students (median of ${ROUNDS}): first painted table ${median(firstPaint).toFixed(0)} ms (target 500), ` +
      `search result after the typing pause ${median(search).toFixed(0)} ms (target 100)`);
  } finally {
    await chromium.close();
    await server.stop();
  }
}

await main();
