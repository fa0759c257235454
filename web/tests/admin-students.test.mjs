// The students screen of the administrator portal in Chromium against the
// real server: the paged table with its debounced search and filters, adding
// a student, importing pasted CSV and the downloaded template, password
// reset, deletion, bulk deletion by filter with HAPUS, and the login cards.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import {
  STUDENT_PASSWORD, VIEWPORTS, adminClient, launchBrowser, newPage, screenshot, skipReason, startServer,
} from './harness.mjs';
import { expectAccessible, loginToPanel, openScreen } from './admin-kit.mjs';

const require = createRequire(import.meta.url);
const skip = skipReason() || false;
let server;
let chromium;
let admin;

// 120 students in two classes, so the table has three pages.
function rosterCSV() {
  const lines = ['NIS;Nama;Kelas;Sesi'];
  for (let n = 1; n <= 120; n++) lines.push(`r${String(n).padStart(4, '0')};Siswa Nomor ${n};${n % 2 ? 'XI IPA 1' : 'XI IPA 2'};Sesi ${1 + (n % 3)}`);
  return lines.join('\n');
}

before(async () => {
  if (skip) return;
  server = await startServer();
  admin = await adminClient(server);
  // The seeded sample students go, so the counts below are this file's own.
  await admin.post('/api/admin/students/bulk-delete', { mode: 'all' });
  const res = await fetch(`${server.baseUrl}/api/admin/students/import`, {
    method: 'POST', headers: { Cookie: admin.cookie, 'Content-Type': 'text/csv' }, body: rosterCSV(),
  });
  assert.equal(res.status, 200, await res.text());
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.stop();
});

const rows = (page) => page.locator('tbody tr[data-student-id]');
const summary = (page) => page.locator('[data-screen=students] p[role=status]').first();
const listUsernames = async () => ((await admin.get('/api/admin/students')).body.data || []).map((s) => s.username);

test('the table pages through the students and the search waits for a pause in typing', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    const searches = [];
    page.on('request', (req) => {
      const url = new URL(req.url());
      if (url.pathname === '/api/admin/students' && url.searchParams.get('search')) searches.push(url.searchParams.get('search'));
    });
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, 'Data Siswa & Import');
    await page.getByText('Menampilkan 1–50 dari 120 siswa').waitFor();
    assert.equal(await rows(page).count(), 50);
    await expectAccessible(page, 'students');
    await screenshot(page, 'admin-students-desktop');
    await page.getByRole('button', { name: 'Berikutnya' }).click();
    await page.getByText('Menampilkan 51–100 dari 120 siswa').waitFor();
    // Ordered as the server sends them: by class, then user name.
    assert.equal(await rows(page).first().locator('td').nth(2).textContent(), 'r0101');

    await page.getByLabel('Cari siswa').pressSequentially('Nomor 11', { delay: 20 });
    await page.getByText('Menampilkan 1–11 dari 11 siswa').waitFor();
    assert.deepEqual(searches, ['Nomor 11'], 'one request after the pause, none per key');

    await page.getByLabel('Kelas').selectOption('XI IPA 2');
    await page.getByText('Menampilkan 1–5 dari 5 siswa').waitFor();
    const names = await rows(page).locator('td:nth-child(4)').allTextContents();
    assert.deepEqual(names, ['Siswa Nomor 110', 'Siswa Nomor 112', 'Siswa Nomor 114', 'Siswa Nomor 116', 'Siswa Nomor 118']);
  } finally {
    await context.close();
  }
});

test('an administrator adds, imports, resets, deletes and bulk-deletes students', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, 'Data Siswa & Import');
    await page.getByText('dari 120 siswa').waitFor();

    // Add: every field, the password left blank (the server's default applies).
    await page.getByRole('button', { name: 'Tambah Siswa' }).click();
    const add = page.getByRole('dialog', { name: 'Tambah Siswa' });
    await add.getByLabel('NIS / Username *').fill('baru001');
    await add.getByLabel('Nama Lengkap').fill('Nur Aini');
    await add.getByLabel('Kelas').fill('X TKJ 1');
    await add.getByLabel('Sesi').selectOption('Sesi 2');
    await add.getByLabel('Jenis Kelamin').selectOption('P');
    await add.getByLabel('NISN').fill('0081234567');
    await add.getByLabel('Sekolah').fill('SMKN 1 Kudus');
    await add.getByLabel('Kabupaten / Kota').selectOption('Kab. Kudus');
    await expectAccessible(page, 'add student dialog');
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/admin/students') && r.method() === 'POST');
    await add.getByRole('button', { name: 'Simpan Siswa' }).click();
    assert.deepEqual((await sent).postDataJSON(), {
      username: 'baru001', full_name: 'Nur Aini', class_name: 'X TKJ 1', session_group: 'Sesi 2', gender: 'P',
      nisn: '0081234567', school: 'SMKN 1 Kudus', cabang: 'Kab. Kudus', password_hash: '',
    });
    await page.getByText('Siswa berhasil ditambahkan').waitFor();
    await page.getByLabel('Cari siswa').fill('baru001');
    await page.getByText('Menampilkan 1–1 dari 1 siswa').waitFor();
    const added = rows(page).first();
    assert.equal(await added.locator('td').nth(8).textContent(), STUDENT_PASSWORD);

    // A duplicate shows the server's reason inside the dialog.
    await page.getByRole('button', { name: 'Tambah Siswa' }).click();
    await add.getByLabel('NIS / Username *').fill('baru001');
    await add.getByRole('button', { name: 'Simpan Siswa' }).click();
    await add.getByText('NIS / Username sudah dipakai akun lain').waitFor();
    await page.keyboard.press('Escape');

    // Reset password.
    await added.getByRole('button', { name: 'Reset password baru001' }).click();
    const reset = page.getByRole('dialog', { name: 'Reset Password Siswa' });
    await expectAccessible(page, 'student password dialog');
    await reset.getByLabel('Password baru').fill('aini2024');
    await reset.getByRole('button', { name: 'Reset Password' }).click();
    await page.getByText('Password siswa berhasil direset').waitFor();
    await page.waitForFunction(() => document.querySelector('tbody tr[data-student-id] td:nth-child(9)')?.textContent === 'aini2024');

    // Delete one, after the question.
    await added.getByRole('button', { name: 'Hapus baru001' }).click();
    await page.getByRole('dialog', { name: 'Hapus siswa?' }).getByRole('button', { name: 'Hapus siswa' }).click();
    await page.getByText('Belum ada data siswa ditemukan.').waitFor();
    assert.ok(!(await listUsernames()).includes('baru001'));
    await page.getByLabel('Cari siswa').fill('');

    // Import pasted CSV text: busy while it works, then what came of it.
    await page.getByRole('button', { name: 'Import Siswa' }).click();
    const importer = page.getByRole('dialog', { name: 'Import Data Siswa' });
    await importer.getByLabel('Atau tempel teks CSV').fill('NIS;Nama;Kelas\nimp001;Citra Lestari;X IPS 1\nimp002;Dedi Kurniawan;X IPS 1\nimp003;Eka Putri;X IPS 2');
    await expectAccessible(page, 'import dialog');
    let release;
    await page.route('**/api/admin/students/import', async (route) => {
      await new Promise((r) => (release = r));
      await route.continue();
    });
    await importer.getByRole('button', { name: 'Mulai Import' }).click();
    await importer.getByText('Sedang mengimpor data siswa…').waitFor();
    assert.equal(await importer.getByRole('button', { name: 'Mulai Import' }).isDisabled(), true);
    release();
    await importer.getByText('3 siswa diimpor').waitFor();
    await page.unroute('**/api/admin/students/import');

    // A file the server refuses: its reason is shown.
    await importer.getByLabel('Atau tempel teks CSV').fill('"rusak;tanpa;tutup\nx;y');
    await importer.getByRole('button', { name: 'Mulai Import' }).click();
    await importer.getByText(/^format CSV tidak valid: /).waitFor();
    await importer.getByLabel('Atau tempel teks CSV').fill('');
    await page.keyboard.press('Escape');

    // The downloaded template, uploaded unchanged, brings its four samples.
    const download = page.waitForEvent('download');
    await page.getByRole('link', { name: 'Unduh Template Excel' }).click();
    const template = await download;
    assert.equal(template.suggestedFilename(), 'Template_Data_Siswa_CBT.xlsx');
    await page.getByRole('button', { name: 'Import Siswa' }).click();
    await importer.getByLabel('Berkas Excel / CSV').setInputFiles({
      name: 'Template_Data_Siswa_CBT.xlsx', mimeType: 'application/octet-stream', buffer: readFileSync(await template.path()),
    });
    await importer.getByRole('button', { name: 'Mulai Import' }).click();
    await importer.getByText('4 siswa diimpor').waitFor();
    await page.keyboard.press('Escape');
    assert.ok((await listUsernames()).includes('1004'));
    await page.getByText('dari 127 siswa').waitFor();

    // Bulk delete by the class filter, with HAPUS typed in.
    await page.getByLabel('Kelas').selectOption('X IPS 1');
    await page.getByText('Menampilkan 1–2 dari 2 siswa').waitFor();
    await page.getByRole('button', { name: 'Hapus Massal' }).click();
    const bulk = page.getByRole('dialog', { name: 'Hapus Siswa Massal' });
    assert.equal(await bulk.getByLabel('Semua siswa sesuai filter aktif').isChecked(), true);
    await bulk.getByText('Kelas: X IPS 1').waitFor();
    const go = bulk.getByRole('button', { name: 'Hapus siswa sesuai filter' });
    assert.equal(await go.isDisabled(), true);
    await bulk.getByLabel('Ketik HAPUS untuk melanjutkan').fill('hapu');
    assert.equal(await go.isDisabled(), true);
    await bulk.getByLabel('Ketik HAPUS untuk melanjutkan').fill('HAPUS');
    await expectAccessible(page, 'bulk delete dialog');
    await screenshot(page, 'admin-students-bulk-delete');
    const bulkSent = page.waitForRequest((r) => r.url().endsWith('/api/admin/students/bulk-delete'));
    await go.click();
    assert.deepEqual((await bulkSent).postDataJSON(), { mode: 'filter', ids: [], class_name: 'X IPS 1', school: '', cabang: '' });
    await page.getByText('Berhasil menghapus 2 data peserta').waitFor();
    const left = await listUsernames();
    assert.ok(!left.includes('imp001') && !left.includes('imp002') && left.includes('imp003'));
    assert.equal(left.length, 125);

    // Bulk delete of the ticked students.
    await page.getByLabel('Kelas').selectOption('');
    await page.getByText('dari 125 siswa').waitFor();
    await page.getByLabel('Pilih r0001').check();
    await page.getByLabel('Pilih r0003').check();
    await page.getByRole('button', { name: 'Hapus Massal' }).click();
    assert.equal(await bulk.getByLabel('Siswa terpilih (2)').isChecked(), true);
    await bulk.getByLabel('Ketik HAPUS untuk melanjutkan').fill('HAPUS');
    await bulk.getByRole('button', { name: 'Hapus 2 siswa' }).click();
    await page.getByText('Berhasil menghapus 2 data peserta').first().waitFor();
    assert.equal((await listUsernames()).length, 123);
  } finally {
    await context.close();
  }
});

test('student cards: eight per page with the rows, texts and a QR code of the user name', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await admin.createStudent({ username: 'kartu01', full_name: 'Fajar Nugroho', class_name: 'XII Kartu', session_group: 'Sesi 2', password: 'fajar99' });
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, 'Data Siswa & Import');
    await page.getByText(/dari \d+ siswa/).waitFor();
    await page.getByRole('button', { name: 'Cetak Kartu' }).click();
    const dialog = page.getByRole('dialog', { name: 'Cetak Kartu Peserta' });
    await dialog.getByText(/kartu di \d+ halaman A4/).waitFor();
    const firstPage = dialog.locator('.print-page').first();
    assert.equal(await firstPage.locator('.id-card').count(), 8);

    await dialog.getByLabel('Kelas').selectOption('XII Kartu');
    await dialog.getByRole('button', { name: 'Tampilkan Kartu' }).click();
    await dialog.getByText('1 kartu di 1 halaman A4').waitFor();
    const card = dialog.locator('.id-card[data-username=kartu01]');
    const text = await card.innerText();
    for (const expected of ['KARTU PESERTA ASESMEN BERBASIS KOMPUTER (CBT)', 'CBT RESMI', 'NAMA SISWA', 'Fajar Nugroho',
      'JENIS KELAMIN', 'KELAS', 'XII Kartu', 'NIS / NISN', 'USERNAME UJIAN', 'PASSWORD', 'fajar99', 'Sesi 2', 'FOTO', '2 x 3',
      'Scan Login', '* Kartu resmi asesmen wajib dibawa saat ujian', 'PANITIA ASESMEN CBT']) {
      assert.ok(text.includes(expected), `card lacks ${expected}`);
    }
    await expectAccessible(page, 'student cards dialog');
    await screenshot(page, 'admin-student-cards');

    // The QR code, read back from its pixels, is the user name.
    const pixels = await card.locator('img.id-card-qr').evaluate(async (img) => {
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0);
      const data = g.getImageData(0, 0, canvas.width, canvas.height);
      return { width: data.width, height: data.height, data: Array.from(data.data) };
    });
    const jsQR = require('jsqr');
    const decoded = jsQR(Uint8ClampedArray.from(pixels.data), pixels.width, pixels.height);
    assert.equal(decoded?.data, 'kartu01');

    // Printing puts the sheets alone on A4 pages (15 mm margins).
    await page.evaluate(() => (window.print = () => (window.printed = document.getElementById('print-area').innerText)));
    await dialog.getByRole('button', { name: 'Cetak Kartu' }).click();
    assert.match(await page.evaluate(() => window.printed), /Fajar Nugroho/);
    await page.emulateMedia({ media: 'print' });
    assert.equal(await page.locator('#panel-view').isVisible(), false);
    assert.equal(await page.locator('#print-area').isVisible(), true);
    // Back to no emulation: an emulated screen would also make the PDF below a screen rendering.
    await page.emulateMedia({ media: null });

    // All students: the printout has as many A4 pages as the preview says.
    await dialog.getByLabel('Kelas').selectOption('Semua');
    await dialog.getByRole('button', { name: 'Tampilkan Kartu' }).click();
    const allCards = dialog.getByText(/^(?!1 kartu )\d+ kartu di \d+ halaman A4$/);
    await allCards.waitFor();
    const counted = (await allCards.textContent()).match(/^(\d+) kartu di (\d+) halaman/);
    assert.ok(Number(counted[2]) > 1);
    assert.equal(Number(counted[2]), Math.ceil(Number(counted[1]) / 8));
    await dialog.getByRole('button', { name: 'Cetak Kartu' }).click();
    const pdf = (await page.pdf({ preferCSSPageSize: true })).toString('latin1');
    assert.equal(pdf.match(/\/Type\s*\/Page[^s]/g).length, Number(counted[2]));
  } finally {
    await context.close();
  }
});
