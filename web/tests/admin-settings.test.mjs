// Settings, backup and restore, officers and administrator accounts of the
// administrator portal in Chromium against the real server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  ADMIN_PASSWORD, ApiClient, VIEWPORTS, adminClient, launchBrowser, newPage, screenshot, skipReason, startServer,
} from './harness.mjs';
import { expectAccessible, loginToPanel, openScreen } from './admin-kit.mjs';

const skip = skipReason() || false;
let server;
let chromium;
let admin;

// A 1×1 PNG, enough for an uploaded logo.
const PIXEL_PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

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

test('settings: one save of every field, the logo preview and colours reach the student portal', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, 'Pengaturan Aplikasi');
    const schoolName = page.getByLabel('Nama sekolah');
    await schoolName.waitFor();
    // Shown defaults.
    assert.equal(await page.getByLabel('Warna latar header').inputValue(), '#ffffff');
    assert.equal(await page.getByLabel('Warna teks footer').inputValue(), '#64748b');
    assert.equal(await page.getByLabel('Batas pelanggaran sebelum sesi terkunci').inputValue(), '5');
    assert.equal(await page.getByLabel('Awalan alamat IP yang diizinkan').inputValue(), '192.168.,10.,172.16.,127.0.0.1,::1');
    await expectAccessible(page, 'settings');
    await screenshot(page, 'admin-settings-desktop');

    await schoolName.fill('SMA Negeri 3 Salatiga');
    await page.getByLabel('Warna latar header').fill('#1e3a8a');
    await page.getByLabel('Warna teks header').fill('#fefefe');
    // The live preview follows the colour at once.
    const previewHeader = page.getByRole('img', { name: 'Pratinjau warna' }).locator('div').first();
    assert.equal(await previewHeader.evaluate((n) => getComputedStyle(n).backgroundColor), 'rgb(30, 58, 138)');

    await page.getByLabel('Unggah logo baru').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: PIXEL_PNG });
    await page.waitForFunction(() => /^\/uploads\//.test(document.querySelector('[name=app_logo]').value));
    const logoUrl = await page.locator('[name=app_logo]').inputValue();
    assert.ok((await page.getByRole('img', { name: 'Pratinjau logo' }).getAttribute('src')).endsWith(logoUrl));

    // A violation limit under 1 is refused in the page.
    const limit = page.getByLabel('Batas pelanggaran sebelum sesi terkunci');
    await limit.fill('0');
    let saves = 0;
    page.on('request', (r) => r.url().endsWith('/api/admin/settings') && saves++);
    await page.getByRole('button', { name: 'Simpan Pengaturan' }).click();
    await page.getByText('Batas pelanggaran minimal 1.').waitFor();
    assert.equal(saves, 0);
    await limit.fill('3');
    await page.getByLabel('Mode khusus jaringan lokal (LAN)').check();
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/admin/settings'));
    await page.getByRole('button', { name: 'Simpan Pengaturan' }).click();
    const body = (await sent).postDataJSON();
    assert.deepEqual(Object.keys(body).sort(), [
      'allowed_ip_prefixes', 'announcement', 'app_logo', 'app_title', 'footer_bg_color', 'footer_text_color',
      'header_bg_color', 'header_text_color', 'lan_only_mode', 'max_violations', 'school_name',
    ]);
    assert.equal(body.lan_only_mode, '1');
    assert.equal(body.max_violations, '3');
    await page.getByText('Pengaturan sistem berhasil diperbarui').waitFor();
    // The header of the portal itself shows the new name.
    await page.locator('header [data-setting=school_name]', { hasText: 'SMA Negeri 3 Salatiga' }).waitFor();

    // The student portal picks them up.
    const student = await context.newPage();
    await student.goto(`${server.baseUrl}/`);
    await student.locator('header [data-setting=school_name]', { hasText: 'SMA Negeri 3 Salatiga' }).waitFor();
    const header = await student.locator('header.site-header').evaluate((n) => getComputedStyle(n).backgroundColor);
    assert.equal(header, 'rgb(30, 58, 138)');
    assert.ok((await student.locator('header img[data-setting-logo]').getAttribute('src')).endsWith(logoUrl));
    await student.close();

    // LAN mode off again, or the student portal of later tests would be refused.
    await admin.post('/api/admin/settings', { lan_only_mode: '0' });
  } finally {
    await context.close();
  }
});

test('backup downloads a .zip; restore refuses other files, asks, shows progress and reloads', { skip }, async (t) => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await admin.createStudent({ username: 'sebelum01', full_name: 'Sebelum Backup' });
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, 'Pengaturan Aplikasi');
    const downloading = page.waitForEvent('download');
    await page.getByRole('link', { name: 'Unduh Backup (.zip)' }).click();
    const download = await downloading;
    assert.match(download.suggestedFilename(), /^taruvo_backup_\d{8}_\d{6}\.zip$/);
    const archive = readFileSync(await download.path());
    assert.equal(archive.subarray(0, 2).toString(), 'PK');
    const archivePath = join(server.dataDir, 'cadangan.zip');
    writeFileSync(archivePath, archive);

    // After the backup: one more student, which the restore takes away.
    await admin.createStudent({ username: 'sesudah01', full_name: 'Sesudah Backup' });

    let restores = 0;
    page.on('request', (r) => r.url().endsWith('/api/admin/restore') && restores++);
    const file = page.getByLabel('Berkas backup (.zip)');
    await file.setInputFiles({ name: 'cadangan.txt', mimeType: 'text/plain', buffer: Buffer.from('bukan zip') });
    await page.getByRole('button', { name: 'Pulihkan dari Backup' }).click();
    await page.getByText('Berkas backup harus berformat .zip.').waitFor();
    assert.equal(restores, 0);

    await file.setInputFiles(archivePath);
    await page.getByRole('button', { name: 'Pulihkan dari Backup' }).click();
    const ask = page.getByRole('dialog', { name: 'Pulihkan data dari backup?' });
    await expectAccessible(page, 'restore question');
    await ask.getByRole('button', { name: 'Batal' }).click();
    assert.equal(restores, 0);

    await page.getByRole('button', { name: 'Pulihkan dari Backup' }).click();
    await ask.getByRole('button', { name: 'Ya, Pulihkan Data' }).click();
    await page.getByRole('progressbar', { name: 'Unggahan berkas backup' }).waitFor();
    await page.getByText('Database dan berkas CBT berhasil dipulihkan dari arsip backup. Halaman akan dimuat ulang.').first().waitFor();
    await page.waitForEvent('load');
    await page.getByRole('heading', { level: 1, name: 'Pengaturan Aplikasi' }).waitFor();
    assert.equal(restores, 1);
    // The restore keeps only the restoring administrator's login: the page
    // reloads signed in, the test's own client signs in again.
    admin = await adminClient(server);
    const names = ((await admin.get('/api/admin/students')).body.data || []).map((s) => s.username);
    assert.ok(names.includes('sebelum01') && !names.includes('sesudah01'), names.join(','));
  } finally {
    await context.close();
  }
});

test('settings: exams with the webcam on a server without HTTPS are warned about, with the way to the certificate page', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, 'Pengaturan Aplikasi');
    // No exam uses the webcam yet: only the note and the link.
    await page.locator('#https-note').waitFor();
    assert.equal(await page.locator('#https-warning').count(), 0);
    assert.match(await page.locator('#https-note').textContent(), /HTTP biasa; ujian dengan webcam memerlukan HTTPS/);

    const bank = await admin.createBank({ code: 'KAM1', title: 'Bank Kamera', questions: 1 });
    await admin.createExam({ title: 'Ujian Berkamera', token: 'KAMRA1', bank_id: bank.id, enable_webcam: 1 });
    await openScreen(page, 'Dashboard');
    await openScreen(page, 'Pengaturan Aplikasi');
    const warning = page.locator('#https-warning');
    await warning.waitFor();
    assert.match(await warning.textContent(), /1 ujian memakai webcam, tetapi server belum memakai HTTPS\..*taruvo tls-setup/s);
    assert.equal(await warning.getByRole('link', { name: 'Petunjuk sertifikat untuk perangkat siswa' }).getAttribute('href'), '/sertifikat.html');
    await expectAccessible(page, 'the settings screen with the HTTPS warning');

    // The page it points to is served, with the certificate download.
    const trust = await page.context().newPage();
    await trust.goto(`${server.baseUrl}/sertifikat.html`);
    await trust.getByRole('heading', { level: 1, name: 'Percayai sertifikat server ujian' }).waitFor();
    assert.equal(await trust.locator('#unduh-ca').getAttribute('href'), '/api/tls/ca-certificate');
    await expectAccessible(trust, 'the certificate page');
  } finally {
    await context.close();
  }
});

// Last: it changes the administrator's password, which ends the other logins.
test('officers and administrator accounts', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.phone);
  try {
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, 'Akun Pengawas Wilayah');
    await page.getByRole('button', { name: 'Tambah Pengawas' }).click();
    const dialog = page.getByRole('dialog', { name: 'Tambah Pengawas Wilayah' });
    const regions = await dialog.getByLabel('Wilayah').locator('option').allTextContents();
    assert.equal(regions[0], 'Semua Kabupaten / Kota');
    assert.equal(regions[1], 'Kab. Banjarnegara');
    assert.equal(await dialog.getByLabel('Password').inputValue(), '');
    await dialog.getByLabel('Username *').fill('pengawas.demak');
    await dialog.getByLabel('Nama Lengkap').fill('Ahmad Fauzi');
    await dialog.getByLabel('Wilayah').selectOption('Kab. Demak');
    await expectAccessible(page, 'add officer dialog');
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/admin/regional-officers') && r.method() === 'POST');
    await dialog.getByRole('button', { name: 'Simpan Akun' }).click();
    assert.deepEqual((await sent).postDataJSON(), { username: 'pengawas.demak', full_name: 'Ahmad Fauzi', cabang: 'Kab. Demak', password_hash: '' });
    const row = page.locator('tr', { hasText: 'pengawas.demak' });
    await row.waitFor();
    assert.match(await row.innerText(), /Kab\. Demak/);
    await expectAccessible(page, 'officers (phone)');
    await screenshot(page, 'admin-officers-phone');

    // A taken user name shows the server's reason.
    await page.getByRole('button', { name: 'Tambah Pengawas' }).click();
    await dialog.getByLabel('Username *').fill('PENGAWAS.DEMAK');
    await dialog.getByRole('button', { name: 'Simpan Akun' }).click();
    await dialog.getByText('username sudah digunakan, silakan pilih username lain').waitFor();
    await page.keyboard.press('Escape');

    // A new password for the officer, who then signs in with it.
    await row.getByRole('button', { name: 'Ganti password pengawas.demak' }).click();
    const reset = page.getByRole('dialog', { name: 'Ganti Password pengawas.demak' });
    await expectAccessible(page, 'officer password dialog');
    await reset.getByLabel('Password baru').fill('demak-2026');
    await reset.getByRole('button', { name: 'Simpan Password' }).click();
    await page.getByText('Password akun pengawas berhasil diperbarui').waitFor();
    const officerLogin = await new ApiClient(server.baseUrl).post('/api/auth/login', { username: 'pengawas.demak', password: 'demak-2026' });
    assert.equal(officerLogin.status, 200);

    await row.getByRole('button', { name: 'Hapus pengawas.demak' }).click();
    await page.getByRole('dialog', { name: 'Hapus akun pengawas?' }).getByRole('button', { name: 'Hapus akun' }).click();
    await page.getByText('Akun pengawas wilayah berhasil dihapus').waitFor();
    await row.waitFor({ state: 'detached' });

    await openScreen(page, 'Akun Admin & Password');
    await page.getByLabel('Password lama').fill('bukan-ini');
    await page.getByLabel('Password baru', { exact: true }).fill('rahasia-baru');
    await page.getByLabel('Ulangi password baru').fill('rahasia-baru');
    await page.getByRole('button', { name: 'Simpan Password' }).click();
    await page.getByText('password lama tidak sesuai').waitFor();
    await page.getByLabel('Password lama').fill(ADMIN_PASSWORD);
    await page.getByRole('button', { name: 'Simpan Password' }).click();
    await page.getByText(/^Password admin berhasil diperbarui/).waitFor();
    const adminLogin = await new ApiClient(server.baseUrl).post('/api/auth/login', { username: 'admin', password: 'rahasia-baru' });
    assert.equal(adminLogin.status, 200);
    await screenshot(page, 'admin-accounts-phone');
  } finally {
    await context.close();
  }
});
