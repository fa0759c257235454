// The student portal (index.html + js/student.js) in Chromium against the
// real server: login, the exam list and its tabs, the token dialog, logout,
// and what the first load costs on the wire.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  VIEWPORTS, adminClient, launchBrowser, localMinute, newPage, screenshot, skipReason, startServer, trackTraffic,
} from './harness.mjs';

const skip = skipReason() || false;
let server;
let chromium;
let admin;
const exams = {};
const STUDENT = { username: 'uji2001', full_name: 'Rina Kartika', class_name: 'XII IPA 1', session_group: 'Sesi 2', password: 'rahasia77' };

// Today's window runs from half an hour ago (or midnight) to the end of the day,
// so it is today's and open whenever the test runs.
function todayWindow() {
  const nowText = localMinute(0);
  const [date, time] = nowText.split('T');
  const [hours, minutes] = time.split(':').map(Number);
  const back = Math.min(30, hours * 60 + minutes);
  return { start_time: localMinute(-back), end_time: `${date}T23:59` };
}

before(async () => {
  if (skip) return;
  server = await startServer();
  admin = await adminClient(server);
  await admin.createStudent(STUDENT);
  const bank = await admin.createBank({ code: 'MTK-12', title: 'Matematika XII', questions: 4 });
  exams.today = await admin.createExam({
    bank_id: bank.id, title: 'Penilaian Akhir Matematika', description: 'Kerjakan dengan teliti.',
    token: 'MAT123', duration_minutes: 90, target_classes: ['XII IPA 1'], ...todayWindow(),
  });
  exams.flexible = await admin.createExam({ bank_id: bank.id, title: 'Latihan Mandiri', token: 'LAT456', duration_minutes: 30 });
  exams.tomorrow = await admin.createExam({
    bank_id: bank.id, title: 'Ujian Bahasa Indonesia', token: 'BIN789', duration_minutes: 60,
    start_time: localMinute(24 * 60 + 60), end_time: localMinute(24 * 60 + 120),
  });
  exams.yesterday = await admin.createExam({
    bank_id: bank.id, title: 'Ujian Susulan Fisika', token: 'FIS246', duration_minutes: 45,
    start_time: localMinute(-26 * 60), end_time: localMinute(-25 * 60),
  });
  exams.otherClass = await admin.createExam({
    bank_id: bank.id, title: 'Ujian Kelas Lain', token: 'LAIN01', target_classes: ['X IPS 3'],
  });
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.stop();
});

async function login(page, password = STUDENT.password) {
  await page.getByLabel('Username / NIS').fill(`  ${STUDENT.username} `);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Masuk', exact: true }).click();
}

const cardTitles = (page) => page.locator('#exam-list li[data-exam-id] h3').allTextContents();
const card = (page, title) => page.locator('#exam-list li[data-exam-id]').filter({ has: page.getByRole('heading', { name: title }) });

test('a student logs in, sees the right exams per tab, starts one with the token and logs out', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    const startCalls = [];
    page.on('request', (req) => {
      if (req.url().endsWith('/api/student/exams/start')) startCalls.push(req.postDataJSON());
    });
    await page.goto(`${server.baseUrl}/`);
    await page.getByRole('heading', { name: 'Masuk Ujian' }).waitFor();

    // A wrong password shows the server's own message, its first letter a capital.
    await login(page, 'salah');
    await page.getByText('Username atau password salah', { exact: true }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('cbt_student')), null);

    await login(page);
    await page.getByRole('heading', { name: STUDENT.full_name }).waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('cbt_student')));
    assert.equal(stored.username, STUDENT.username);
    assert.equal(stored.role, 'student');
    assert.equal(stored.password, undefined);
    assert.equal(await page.locator('#profile-class').textContent(), 'XII IPA 1');
    assert.equal(await page.locator('#profile-session').textContent(), 'Sesi 2');

    // "Jadwal Hari Ini" is the default tab: today's exam and the open one.
    assert.equal(await page.getByRole('tab', { name: 'Jadwal Hari Ini' }).getAttribute('aria-selected'), 'true');
    await card(page, 'Penilaian Akhir Matematika').waitFor();
    assert.deepEqual((await cardTitles(page)).sort(), ['Latihan Mandiri', 'Penilaian Akhir Matematika']);
    const today = card(page, 'Penilaian Akhir Matematika');
    assert.match(await today.textContent(), /MTK-12/);
    assert.match(await today.textContent(), /Aktif Hari Ini/);
    assert.match(await today.textContent(), /\d\d:\d\d - 23:59 WIB/);
    assert.match(await today.textContent(), /90 Menit/);
    assert.match(await today.textContent(), /4 Soal/);
    const flexible = card(page, 'Latihan Mandiri');
    assert.match(await flexible.textContent(), /Aktif Setiap Saat/);
    assert.match(await flexible.textContent(), /Fleksibel \(Kapan Saja\)/);
    assert.match(await flexible.textContent(), /Ujian evaluasi dan asesmen pembelajaran\./);
    await screenshot(page, 'portal-dashboard-1366x768');

    // "Semua Jadwal" adds tomorrow's exam, which cannot be started yet.
    await page.getByRole('tab', { name: 'Semua Jadwal' }).click();
    await card(page, 'Ujian Bahasa Indonesia').waitFor();
    assert.deepEqual((await cardTitles(page)).sort(),
      ['Latihan Mandiri', 'Penilaian Akhir Matematika', 'Ujian Bahasa Indonesia', 'Ujian Susulan Fisika']);
    const tomorrow = card(page, 'Ujian Bahasa Indonesia');
    assert.match(await tomorrow.textContent(), /Mendatang/);
    assert.ok(await tomorrow.getByRole('button', { name: 'Ujian Belum Dimulai' }).isDisabled());
    const yesterday = card(page, 'Ujian Susulan Fisika');
    assert.match(await yesterday.textContent(), /Waktu Berakhir/);
    assert.ok(await yesterday.getByRole('button', { name: 'Jadwal Ujian Telah Berakhir' }).isDisabled());
    assert.equal(await yesterday.getByRole('button', { name: 'Masukkan Token & Mulai' }).count(), 0);
    // Arrow keys move between the tabs.
    await page.getByRole('tab', { name: 'Semua Jadwal' }).focus();
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.getByRole('tab', { name: 'Jadwal Hari Ini' }).getAttribute('aria-selected'), 'true');
    await card(page, 'Penilaian Akhir Matematika').waitFor();

    // The token dialog: a short token is refused without asking the server.
    await card(page, 'Penilaian Akhir Matematika').getByRole('button', { name: 'Masukkan Token & Mulai' }).click();
    const dialog = page.getByRole('dialog', { name: 'Masukkan Token Ujian' });
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /Penilaian Akhir Matematika/);
    assert.match(await dialog.textContent(), /90 Menit/);
    const tokenInput = dialog.getByLabel('Token Ujian');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'token-input');
    await tokenInput.pressSequentially('mat12');
    assert.equal(await tokenInput.inputValue(), 'MAT12');
    await tokenInput.press('Enter');
    await dialog.getByText('Token ujian harus terdiri dari 6 karakter alfanumerik').waitFor();
    assert.equal(startCalls.length, 0);
    // At most six characters are taken.
    await tokenInput.fill('');
    await tokenInput.pressSequentially('zzzzzzzz');
    assert.equal(await tokenInput.inputValue(), 'ZZZZZZ');
    await screenshot(page, 'portal-token-dialog-1366x768');

    // A wrong token: the server's message, in the dialog.
    await dialog.getByRole('button', { name: 'Mulai Ujian' }).click();
    await dialog.getByText('Token ujian tidak valid atau ujian sedang tidak aktif', { exact: true }).waitFor();
    assert.deepEqual(startCalls, [{ token: 'ZZZZZZ', username: STUDENT.username }]);

    // The right one, typed in lower case: on to the exam player.
    await tokenInput.fill('');
    await tokenInput.pressSequentially('mat123');
    await tokenInput.press('Enter');
    await page.waitForURL(/\/exam\.html\?session_id=\d+$/);
    const sessionId = Number(new URL(page.url()).searchParams.get('session_id'));
    const active = await page.evaluate(() => JSON.parse(sessionStorage.getItem('cbt_active_session')));
    assert.equal(active.session_id, sessionId);
    assert.equal(active.exam_title, 'Penilaian Akhir Matematika');
    assert.equal(active.questions.length, 4);
    assert.equal(startCalls.at(-1).token, 'MAT123');

    // Once finished, the exam's card says so and cannot be started again.
    const finished = await page.evaluate(async (id) => {
      const res = await fetch('/api/student/exams/finish', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ session_id: id }),
      });
      return res.status;
    }, sessionId);
    assert.equal(finished, 200);

    // Back on the portal the stored login shows the dashboard.
    await page.goto(`${server.baseUrl}/`);
    await page.getByRole('heading', { name: STUDENT.full_name }).waitFor();
    const done = card(page, 'Penilaian Akhir Matematika');
    await done.getByText('Selesai Dikerjakan').waitFor();
    assert.doesNotMatch(await done.textContent(), /Aktif Hari Ini/);
    assert.ok(await done.getByRole('button', { name: 'Ujian Telah Selesai Dilaksanakan' }).isDisabled());

    // Logout asks first.
    await page.getByRole('button', { name: 'Keluar', exact: true }).click();
    const confirm = page.getByRole('dialog');
    await confirm.getByText('Apakah Anda yakin ingin keluar dari akun ujian?').waitFor();
    await confirm.getByRole('button', { name: 'Ya, Keluar' }).click();
    await page.getByRole('heading', { name: 'Masuk Ujian' }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('cbt_student')), null);
    // The login is gone on the server too.
    const status = await page.evaluate(async () => (await fetch('/api/student/exams')).status);
    assert.equal(status, 401);
  } finally {
    await context.close();
  }
});

test('a login that the server no longer knows returns to the login form', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    // A record left in storage without a valid cookie (expired, or another browser profile).
    await page.goto(`${server.baseUrl}/landing/`);
    await page.evaluate((user) => localStorage.setItem('cbt_student', JSON.stringify(user)), { ...STUDENT, id: 1, role: 'student' });
    await page.goto(`${server.baseUrl}/`);
    await page.getByText('Sesi login Anda telah berakhir. Silakan masuk kembali.').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('cbt_student')), null);
    assert.ok(await page.getByLabel('Username / NIS').isVisible());

    // A record that cannot be read is removed and the login form shown.
    await page.evaluate(() => localStorage.setItem('cbt_student', '{rusak'));
    await page.reload();
    await page.getByRole('heading', { name: 'Masuk Ujian' }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('cbt_student')), null);
  } finally {
    await context.close();
  }
});

test('staff who log in on the portal are sent to the administrator page', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await page.goto(`${server.baseUrl}/`);
    await page.getByLabel('Username / NIS').fill('admin');
    await page.getByLabel('Password', { exact: true }).fill('uji-browser-admin');
    await page.getByRole('button', { name: 'Masuk', exact: true }).click();
    await page.waitForURL(`${server.baseUrl}/admin.html`);
    const stored = await page.evaluate(() => ({ admin: JSON.parse(localStorage.getItem('cbt_admin')), student: localStorage.getItem('cbt_student') }));
    assert.equal(stored.admin.role, 'admin');
    assert.equal(stored.student, null);
  } finally {
    await context.close();
  }
});

test('an unreachable server shows the failure with a way to try again', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await page.goto(`${server.baseUrl}/`);
    await login(page);
    await page.getByRole('heading', { name: STUDENT.full_name }).waitFor();
    await card(page, 'Latihan Mandiri').waitFor();
    await page.route('**/api/student/exams?*', (route) => route.abort('internetdisconnected'));
    await page.getByRole('tab', { name: 'Semua Jadwal' }).click();
    await page.getByText('Gagal memuat jadwal ujian: Failed to fetch').waitFor();
    await page.unroute('**/api/student/exams?*');
    await page.getByRole('button', { name: 'Coba Lagi' }).click();
    await card(page, 'Ujian Bahasa Indonesia').waitFor();
  } finally {
    await context.close();
  }
});

test('screens at phone size, keyboard only', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.phone);
  try {
    await page.goto(`${server.baseUrl}/`);
    await page.getByRole('heading', { name: 'Masuk Ujian' }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, 'portal-login-390x844');
    // The username field has the focus; the form is filled and sent with keys alone.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'login-username');
    await page.keyboard.type(STUDENT.username);
    await page.keyboard.press('Tab');
    await page.keyboard.type(STUDENT.password);
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: STUDENT.full_name }).waitFor();
    await card(page, 'Latihan Mandiri').waitFor();
    await page.evaluate(() => document.fonts.ready);
    // Nothing is wider than the phone's screen.
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), VIEWPORTS.phone.width);
    await screenshot(page, 'portal-dashboard-390x844');
    // (The first test finished "Penilaian Akhir Matematika"; the open exercise is still startable.)
    await card(page, 'Latihan Mandiri').getByRole('button', { name: 'Masukkan Token & Mulai' }).click();
    await page.getByRole('dialog', { name: 'Masukkan Token Ujian' }).waitFor();
    await page.keyboard.type('lat');
    await screenshot(page, 'portal-token-dialog-390x844');
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('dialog').count(), 0);
  } finally {
    await context.close();
  }
});

test('the login page at 1366x768 loads under 1 MB from this server only, without Arabic fonts', { skip }, async (t) => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    const traffic = trackTraffic(page);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    await page.goto(`${server.baseUrl}/`, { waitUntil: 'networkidle' });
    await page.getByRole('heading', { name: 'Masuk Ujian' }).waitFor();
    assert.deepEqual(errors, [], 'errors in the console');
    assert.deepEqual(traffic.failures(), [], 'failed requests');
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, 'portal-login-1366x768');
    const urls = traffic.urls();
    const foreign = urls.filter((u) => !u.startsWith(`${server.baseUrl}/`) && !u.startsWith('data:'));
    assert.deepEqual(foreign, [], 'requests to other hosts');
    assert.ok(urls.some((u) => u.endsWith('/css/app.css')) && urls.some((u) => u.includes('/fonts/plus-jakarta-sans-latin-')), 'stylesheet and interface font loaded');
    assert.deepEqual(urls.filter((u) => /amiri|naskh/.test(u)), [], 'Arabic fonts on a page without Arabic');
    const bytes = await traffic.transferredBytes();
    t.diagnostic(`first load of / : ${urls.length} requests, ${bytes} bytes on the wire`);
    assert.ok(bytes > 10000, `counted ${bytes} bytes`);
    assert.ok(bytes < 1024 * 1024, `first load moved ${bytes} bytes`);
  } finally {
    await context.close();
  }
});

test('Arabic text fetches the Arabic font and nothing from other hosts', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    const traffic = trackTraffic(page);
    await page.goto(`${server.baseUrl}/`, { waitUntil: 'networkidle' });
    await page.evaluate(() => {
      const p = document.createElement('p');
      p.lang = 'ar';
      p.textContent = 'بِسْمِ اللَّهِ الرَّحْمَٰنِ الرَّحِيمِ';
      document.body.append(p);
    });
    await page.evaluate(() => document.fonts.ready);
    await page.waitForLoadState('networkidle');
    assert.ok(traffic.urls().some((u) => /\/fonts\/(amiri|noto-naskh-arabic)-arabic-/.test(u)), 'an Arabic font was loaded');
  } finally {
    await context.close();
  }
});

test('the landing site and the flyer answer on their paths and stay on this server', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    for (const path of ['/landing', '/landing/', '/landing/index.html', '/download.php', '/landing/download.php', '/flyer.html']) {
      const traffic = trackTraffic(page);
      const response = await page.goto(`${server.baseUrl}${path}`, { waitUntil: 'networkidle' });
      assert.equal(response.status(), 200, path);
      assert.match(await page.title(), /^Taruvo/, path);
      const foreign = traffic.urls().filter((u) => !u.startsWith(`${server.baseUrl}/`) && !u.startsWith('data:'));
      assert.deepEqual(foreign, [], `${path} asks other hosts`);
      // Every stylesheet, image and font the page asked for was there.
      assert.deepEqual(traffic.failures(), [], path);
      if (path === '/landing/' || path === '/flyer.html') {
        await screenshot(page, `${path === '/flyer.html' ? 'flyer' : 'landing'}-1366x768`);
      }
    }
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).fontFamily.startsWith('"Plus Jakarta Sans"')), true);
  } finally {
    await context.close();
  }
});
