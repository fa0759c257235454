// The administrator portal's shell in Chromium against the real server:
// login and its refusals, the hand-over of officers, resuming on reload, the
// header, the sidebar of twelve screens, the dashboard counters and logout.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  ADMIN_PASSWORD, VIEWPORTS, adminClient, launchBrowser, newPage, screenshot, skipReason, startServer, trackTraffic,
} from './harness.mjs';
import { expectAccessible, loginThroughPage, loginToPanel, openScreen } from './admin-kit.mjs';

const skip = skipReason() || false;
let server;
let chromium;
let admin;
const OFFICER = { username: 'pengawas.kudus', full_name: 'Sri Wahyuni', cabang: 'Kab. Kudus', password_hash: 'kudus123' };
const SIDEBAR = [
  'Dashboard', 'Monitoring Kabupaten', 'Leaderboard & Peringkat', 'Data Siswa & Import', 'Bank Soal (.docx)',
  'Jadwal Ujian & Token', 'Monitoring Peserta', 'Laporan & Export Nilai', 'Analisis Butir Soal',
  'Akun Pengawas Wilayah', 'Pengaturan Aplikasi', 'Akun Admin & Password',
];

before(async () => {
  if (skip) return;
  server = await startServer();
  admin = await adminClient(server);
  await admin.createStudent({ username: 'ujisiswa01', full_name: 'Andi Saputra', class_name: 'XII IPA 1', password: 'andi123' });
  await admin.createStudent({ username: 'ujisiswa02', full_name: 'Budi Hartono', class_name: 'XII IPA 2' });
  await admin.createBank({ code: 'MTK-1', title: 'Matematika', questions: 3 });
  await admin.expectCreated('/api/admin/regional-officers', OFFICER);
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.stop();
});

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

test('an administrator logs in, sees the header, sidebar and counters, resumes on reload and logs out', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    const traffic = trackTraffic(page);
    await loginThroughPage(page, server.baseUrl, 'admin', 'salah');
    await page.getByText('username atau password salah').waitFor();
    assert.equal(await stored(page, 'cbt_admin'), null);
    await expectAccessible(page, 'login');
    await screenshot(page, 'admin-login-desktop');

    await page.getByLabel('Password').fill(ADMIN_PASSWORD);
    await page.getByRole('button', { name: 'Masuk', exact: true }).click();
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    assert.equal(JSON.parse(await stored(page, 'cbt_admin')).role, 'admin');

    // Header: version, role badge, user line, the regional portal link.
    const version = (await admin.get('/api/settings')).body.data.app_version;
    assert.ok(version);
    assert.equal(await page.locator('#header-version').textContent(), `v${version}`);
    assert.equal(await page.locator('#header-role').textContent(), 'PROKTOR PUSAT');
    const me = (await admin.get('/api/admin/users')).body.data.find((u) => u.username === 'admin');
    assert.equal(await page.locator('#header-user').textContent(), `${me.full_name} • ${me.school || 'Pusat'}${me.cabang ? ` (${me.cabang})` : ''}`);
    const regional = page.getByRole('link', { name: 'Portal Pengawas Wilayah' }).first();
    assert.equal(await regional.getAttribute('href'), '/cabang.html');
    assert.equal(await regional.getAttribute('target'), '_blank');

    const nav = page.getByRole('navigation', { name: 'Menu administrator' });
    assert.deepEqual((await nav.getByRole('link').allTextContents()).slice(0, 12), SIDEBAR);

    // The four counters are the server's.
    const stats = (await admin.get('/api/admin/dashboard/stats')).body.data;
    const counter = (key) => page.locator(`[data-counter=${key}] [data-value]`);
    await page.waitForFunction(() => !document.querySelector('[data-counter=total_students] [data-value]').textContent.includes('…'));
    assert.equal(await counter('total_students').textContent(), String(stats.total_students));
    assert.equal(await counter('total_banks').textContent(), '1');
    assert.equal(await counter('total_exams').textContent(), '0');
    assert.equal(await counter('active_sessions').textContent(), '0');
    await expectAccessible(page, 'dashboard');
    await screenshot(page, 'admin-dashboard-desktop');

    // The open screen survives a reload.
    const shown = 'Akun Admin & Password';
    await openScreen(page, shown);
    assert.equal(await nav.getByRole('link', { name: shown }).getAttribute('aria-current'), 'page');
    await page.reload();
    await page.getByRole('heading', { level: 1, name: shown, exact: true }).waitFor();
    assert.equal(await page.getByRole('heading', { name: 'Masuk Admin / Proktor' }).isVisible(), false);

    // Logout asks first; Batal keeps the panel.
    await page.getByRole('button', { name: 'Keluar' }).click();
    const dialog = page.getByRole('dialog', { name: 'Keluar' });
    await dialog.getByText('Keluar dari portal admin/proktor?').waitFor();
    await expectAccessible(page, 'logout dialog');
    await dialog.getByRole('button', { name: 'Batal' }).click();
    assert.equal(await page.locator('#panel-view').isVisible(), true);
    await page.getByRole('button', { name: 'Keluar' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Ya, Keluar' }).click();
    await page.getByRole('heading', { name: 'Masuk Admin / Proktor' }).waitFor();
    assert.equal(await stored(page, 'cbt_admin'), null);
    // The server forgot the login too.
    assert.equal(await page.evaluate(async () => (await fetch('/api/admin/users')).status), 401);

    const external = traffic.urls().filter((u) => !u.startsWith(server.baseUrl) && !u.startsWith('data:'));
    assert.deepEqual(external, []);
  } finally {
    await context.close();
  }
});

test('the first load of admin.html stays under 1 MB on the wire', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    const traffic = trackTraffic(page);
    await page.goto(`${server.baseUrl}/admin.html`, { waitUntil: 'networkidle' });
    await page.getByRole('heading', { name: 'Masuk Admin / Proktor' }).waitFor();
    const bytes = await traffic.transferredBytes();
    assert.ok(bytes < 1024 * 1024, `${bytes} bytes`);
    assert.deepEqual(traffic.failures(), []);
  } finally {
    await context.close();
  }
});

test('an officer is handed over to the regional portal and a student is refused', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.phone);
  try {
    await loginThroughPage(page, server.baseUrl, 'ujisiswa01', 'andi123');
    await page.getByText('Akun ini adalah siswa, silakan masuk melalui Portal Siswa').waitFor();
    assert.equal(await stored(page, 'cbt_admin'), null);
    await screenshot(page, 'admin-login-phone');

    await page.getByLabel('Username').fill(OFFICER.username);
    await page.getByLabel('Password').fill(OFFICER.password_hash);
    await page.getByRole('button', { name: 'Masuk', exact: true }).click();
    await page.waitForURL(`${server.baseUrl}/cabang.html`);
    assert.equal(JSON.parse(await stored(page, 'cbt_cabang')).role, 'monitoring');
    assert.equal(await stored(page, 'cbt_admin'), null);

    // A stored officer record (as the student portal leaves it) goes straight on.
    await page.evaluate((user) => localStorage.setItem('cbt_admin', JSON.stringify(user)), { id: 9, username: 'x', role: 'cabang' });
    await page.goto(`${server.baseUrl}/admin.html`);
    await page.waitForURL(`${server.baseUrl}/cabang.html`);
    assert.equal(JSON.parse(await stored(page, 'cbt_cabang')).role, 'cabang');
    assert.equal(await stored(page, 'cbt_admin'), null);

    // An unreadable record is dropped and the login shows.
    await page.evaluate(() => localStorage.setItem('cbt_admin', '{rusak'));
    await page.goto(`${server.baseUrl}/admin.html`);
    await page.getByRole('heading', { name: 'Masuk Admin / Proktor' }).waitFor();
    assert.equal(await stored(page, 'cbt_admin'), null);
  } finally {
    await context.close();
  }
});

test('a stale stored login leads back to the login form instead of a loop', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.phone);
  try {
    await page.goto(`${server.baseUrl}/admin.html`);
    await page.evaluate(() => localStorage.setItem('cbt_admin', JSON.stringify({ id: 1, username: 'admin', role: 'admin', full_name: 'Administrator' })));
    await page.reload();
    await page.getByText('Sesi login Anda telah berakhir. Silakan masuk kembali.').waitFor();
    assert.equal(await stored(page, 'cbt_admin'), null);

    // On a phone the sidebar is a drawer behind the menu button.
    await page.getByLabel('Username').fill('admin');
    await page.getByLabel('Password').fill(ADMIN_PASSWORD);
    await page.getByRole('button', { name: 'Masuk', exact: true }).click();
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    await page.waitForFunction(() => !document.querySelector('[data-counter=total_students] [data-value]').textContent.includes('…'));
    await screenshot(page, 'admin-dashboard-phone');
    await openScreen(page, 'Akun Admin & Password');
    await expectAccessible(page, 'admin accounts (phone)');
  } finally {
    await context.close();
  }
});

test('every screen of this version, on a PC, a tablet and a phone: screenshot and no serious accessibility fault', { skip }, async () => {
  const screens = [
    ['dashboard', 'Dashboard'], ['students', 'Data Siswa & Import'], ['banks', 'Bank Soal (.docx)'],
    ['officers', 'Akun Pengawas Wilayah'], ['settings', 'Pengaturan Aplikasi'], ['admin-users', 'Akun Admin & Password'],
    ['exams', 'Jadwal Ujian & Token'],
  ];
  for (const [size, viewport] of Object.entries({ ...VIEWPORTS, tablet: { width: 1024, height: 768 } })) {
    const { context, page } = await newPage(chromium.browser, viewport);
    try {
      await loginToPanel(page, server.baseUrl);
      await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
      for (const [id, label] of screens) {
        await openScreen(page, label);
        await page.waitForLoadState('networkidle');
        await expectAccessible(page, `${id} (${size})`);
        await screenshot(page, `admin-screen-${id}-${size}`);
      }
    } finally {
      await context.close();
    }
  }
});

test('leaving a screen stops its work, and a screen that cannot load says so', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await loginToPanel(page, server.baseUrl);
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();

    // The counters are still on their way when the administrator moves on:
    // the request is dropped, nothing is written into the next screen.
    await page.route('**/api/admin/dashboard/stats', () => {});
    const aborted = page.waitForEvent('requestfailed', (r) => r.url().endsWith('/api/admin/dashboard/stats'));
    await openScreen(page, 'Dashboard');
    await openScreen(page, 'Akun Admin & Password');
    assert.match((await aborted).failure().errorText, /ABORTED/);
    await page.unroute('**/api/admin/dashboard/stats');

    // A screen module that does not arrive (network cut) leaves a message, not a blank page.
    await page.route('**/js/admin/officers.js', (route) => route.abort('internetdisconnected'));
    await openScreen(page, 'Akun Pengawas Wilayah');
    await page.getByText('Layar ini gagal dimuat. Periksa sambungan ke server, lalu pilih menu ini lagi.').waitFor();
  } finally {
    await context.close();
  }
});

test('the panel works from the keyboard alone, with a visible focus ring', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await loginToPanel(page, server.baseUrl);
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    // From the top of the page: skip link, then the header's controls, then the sidebar.
    await page.locator('body').focus();
    let reached = '';
    for (let i = 0; i < 12 && reached !== 'Data Siswa & Import'; i++) {
      await page.keyboard.press('Tab');
      reached = (await page.evaluate(() => document.activeElement.textContent || '')).trim();
    }
    assert.equal(reached, 'Data Siswa & Import');
    const ring = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    assert.notEqual(ring, 'none');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { level: 1, name: 'Data Siswa & Import' }).waitFor();
    // The new screen's heading takes the focus, so reading starts there.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen-title');
    // A dialog opened from the keyboard closes with Escape and gives the focus back.
    await page.getByRole('button', { name: 'Tambah Siswa' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Tambah Siswa' }).waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.equal((await page.evaluate(() => document.activeElement.textContent)).trim(), 'Tambah Siswa');
  } finally {
    await context.close();
  }
});
