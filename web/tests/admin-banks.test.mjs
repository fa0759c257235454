// The question banks screen of the administrator portal in Chromium against
// the real server: cards, creation, the delete and empty rules, the Word
// import of a document written here, the question preview with the player's
// rendering, the editor for each of its six types, and the bank sheet.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import {
  VIEWPORTS, adminClient, launchBrowser, newPage, screenshot, skipReason, startServer,
} from './harness.mjs';
import { expectAccessible, loginToPanel, openScreen } from './admin-kit.mjs';

const PYTHON = '/usr/bin/python3';
// A 1×1 PNG for the picture upload.
const PIXEL_PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');
const skip = skipReason() || false;
let server;
let chromium;
let admin;
let usedBank;

// A teacher's document: three numbered questions, lettered options, a key line each.
const WRITE_DOCX = `
import sys, docx
d = docx.Document()
rows = [("Ibu kota Indonesia adalah ...", ["Jakarta", "Bandung", "Surabaya", "Medan"], "A"),
        ("Hasil dari 7 x 8 adalah ...", ["54", "56", "58", "64"], "B"),
        ("Planet terbesar di tata surya adalah ...", ["Mars", "Bumi", "Yupiter", "Venus"], "C")]
for n, (q, opts, key) in enumerate(rows, 1):
    d.add_paragraph(f"{n}. {q}")
    for letter, text in zip("ABCD", opts):
        d.add_paragraph(f"{letter}. {text}")
    d.add_paragraph(f"Kunci: {key}")
d.save(sys.argv[1])
`;

before(async () => {
  if (skip) return;
  server = await startServer();
  admin = await adminClient(server);
  usedBank = await admin.createBank({ code: 'IPA-9', title: 'IPA Kelas IX', questions: 2 });
  await admin.createExam({ bank_id: usedBank.id, title: 'PTS IPA', token: 'IPA901' });
  // Rich content with things no page may run.
  await admin.expectCreated(`/api/admin/banks/${usedBank.id}/questions`, {
    question_text: 'Perhatikan <b>gambar</b><img src="/x.png" alt="Gambar" onerror="window.pwned=1"><script>window.pwned=2</script>',
    question_type: 'PG', options: JSON.stringify([{ key: 'A', text: 'Satu' }, { key: 'B', text: 'Dua' }]), correct_answer: 'A', score_weight: 1,
  });
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.stop();
});

const card = (page, code) => page.locator('article[data-bank-id]').filter({ hasText: code });
const questionsOf = async (bankId) => (await admin.get(`/api/admin/banks/${bankId}/questions`)).body.data || [];

test('banks: create, delete and empty rules, Word import, preview and the bank sheet', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, 'Bank Soal (.docx)');
    const used = card(page, 'IPA-9');
    await used.getByText('Dipakai 1 ujian: PTS IPA').waitFor();
    await expectAccessible(page, 'banks');
    await screenshot(page, 'admin-banks-desktop');

    // A bank in use offers no deletion: its button explains why and sends nothing.
    let deletes = 0;
    page.on('request', (r) => r.method() === 'DELETE' && r.url().includes('/api/admin/banks/') && deletes++);
    await used.getByRole('button', { name: 'Hapus IPA-9' }).click();
    const explain = page.getByRole('dialog', { name: 'Bank soal sedang dipakai' });
    await explain.getByText(/masih digunakan oleh jadwal ujian: PTS IPA/).waitFor();
    await explain.getByRole('button', { name: 'Mengerti' }).click();
    assert.equal(deletes, 0);
    // Emptying a bank in use warns that its exams lose their questions.
    await used.getByRole('button', { name: 'Kosongkan IPA-9' }).click();
    const emptyAsk = page.getByRole('dialog', { name: 'Kosongkan bank soal?' });
    await emptyAsk.getByText(/dipakai oleh PTS IPA: ujian tersebut akan kehilangan soalnya/).waitFor();
    await emptyAsk.getByRole('button', { name: 'Batal' }).click();

    // Create a bank.
    await page.getByRole('button', { name: 'Buat Bank Soal' }).first().click();
    const create = page.getByRole('dialog', { name: 'Buat Bank Soal' });
    await create.getByLabel('Kode bank / mata pelajaran *').fill('UMUM-1');
    await create.getByLabel('Judul *').fill('Pengetahuan Umum');
    await expectAccessible(page, 'create bank dialog');
    await create.getByRole('button', { name: 'Simpan Bank Soal' }).click();
    const fresh = card(page, 'UMUM-1');
    await fresh.getByText('0 soal').waitFor();
    const freshId = Number(await fresh.getAttribute('data-bank-id'));

    // Emptying an empty bank is refused in the page.
    await fresh.getByRole('button', { name: 'Kosongkan UMUM-1' }).click();
    await page.getByText('Bank soal UMUM-1 sudah kosong.').waitFor();

    // Word import of a document written now.
    const docxPath = join(server.dataDir, 'soal-umum.docx');
    const written = spawnSync(PYTHON, ['-c', WRITE_DOCX, docxPath], { encoding: 'utf8' });
    assert.equal(written.status, 0, written.stderr);
    await fresh.getByRole('button', { name: 'Import Word ke UMUM-1' }).click();
    const importer = page.getByRole('dialog', { name: 'Import Word ke UMUM-1' });
    await importer.getByLabel('Dokumen Word (.docx)').setInputFiles(docxPath);
    await expectAccessible(page, 'word import dialog');
    await importer.getByRole('button', { name: 'Mulai Import' }).click();
    await importer.getByText('3 soal diimpor ke UMUM-1').waitFor();
    assert.equal(await importer.getByRole('progressbar').getAttribute('aria-valuenow'), '100');
    await page.keyboard.press('Escape');
    await fresh.getByText('3 soal').waitFor();
    assert.equal((await questionsOf(freshId)).length, 3);

    // Preview: the player's widgets, the rich text sanitised.
    await used.getByRole('button', { name: 'Lihat dan edit soal IPA-9' }).click();
    const list = page.getByRole('list', { name: 'Soal IPA-9' });
    await list.locator('li[data-question-id]').nth(2).waitFor();
    const risky = list.locator('li[data-question-id]').nth(2);
    assert.equal(await risky.locator('b', { hasText: 'gambar' }).count(), 1);
    assert.equal(await risky.locator('script, [onerror]').count(), 0);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.equal(await risky.locator('.pl-widget input[type=radio]').count(), 2);
    await expectAccessible(page, 'question list');
    await screenshot(page, 'admin-bank-questions');
    await page.getByRole('button', { name: 'Kembali ke daftar bank' }).click();

    // The sheet, with and without the key page.
    await fresh.getByRole('button', { name: 'Cetak naskah UMUM-1' }).click();
    const sheet = page.getByRole('dialog', { name: 'Cetak Naskah UMUM-1' });
    await sheet.getByText('NASKAH BANK SOAL ASESMEN / UJIAN RESMI').waitFor();
    await sheet.getByText('Ibu kota Indonesia adalah ...').waitFor();
    assert.equal(await sheet.getByText('LEMBAR KUNCI JAWABAN & RUBRIK PENILAIAN').count(), 0);
    await sheet.getByLabel('Sertakan lembar kunci jawaban').check();
    await sheet.getByText('LEMBAR KUNCI JAWABAN & RUBRIK PENILAIAN').waitFor();
    assert.equal(await sheet.locator('.print-page').count(), 2);
    await expectAccessible(page, 'bank sheet dialog');
    await screenshot(page, 'admin-bank-sheet');
    await page.keyboard.press('Escape');

    // An unused bank is deleted after the question.
    await fresh.getByRole('button', { name: 'Hapus UMUM-1' }).click();
    await page.getByRole('dialog', { name: 'Hapus bank soal?' }).getByRole('button', { name: 'Hapus bank soal' }).click();
    await page.getByText('Bank soal beserta seluruh butir soal berhasil dihapus').waitFor();
    await fresh.waitFor({ state: 'detached' });
  } finally {
    await context.close();
  }
});

test('the editor writes each of its six types and previews what the student sees', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    const bank = await admin.createBank({ code: 'EDIT-1', title: 'Latihan Editor', questions: 1 });
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, 'Bank Soal (.docx)');
    await card(page, 'EDIT-1').getByRole('button', { name: 'Lihat dan edit soal EDIT-1' }).click();
    await page.getByText('1 butir soal').waitFor();
    const editor = page.getByRole('dialog');
    const preview = editor.getByRole('region', { name: 'Pratinjau soal' });
    const label = (name) => editor.getByLabel(name, { exact: true });

    const author = async (type, text, fill) => {
      await page.getByRole('button', { name: 'Tambah Soal' }).click();
      await label('Jenis soal').selectOption(type);
      await label('Teks soal', { exact: true }).fill(text);
      await fill();
      await preview.getByText(text).waitFor();
      const saved = page.waitForResponse((r) => r.url().endsWith(`/api/admin/banks/${bank.id}/questions`) && r.request().method() === 'POST');
      await editor.getByRole('button', { name: 'Simpan Soal' }).click();
      assert.equal((await saved).status(), 201, type);
      await editor.waitFor({ state: 'detached' });
    };

    await author('PG', 'Warna langit cerah adalah', async () => {
      await label('Pilihan A').fill('Merah');
      await label('Pilihan B').fill('Biru');
      await label('Pilihan C').fill('Hijau');
      await label('Hapus pilihan D').click();
      await label('Kunci B').check();
      await preview.locator('.pl-widget input[type=radio]').nth(2).waitFor();
      await expectAccessible(page, 'question editor');
      await screenshot(page, 'admin-question-editor');
    });
    await author('PGX', 'Bilangan prima di bawah 5', async () => {
      await label('Pilihan A').fill('2');
      await label('Pilihan B').fill('3');
      await label('Pilihan C').fill('4');
      await label('Hapus pilihan D').click();
      await label('Kunci A').uncheck();
      await label('Kunci A').check();
      await label('Kunci B').check();
      assert.equal(await preview.locator('.pl-widget input[type=checkbox]').count(), 3);
    });
    await author('BNR', 'Tentukan benar atau salah', async () => {
      await label('Pernyataan 1').fill('Air mendidih pada 100 derajat');
      await editor.getByRole('button', { name: 'Tambah Pernyataan' }).click();
      await label('Pernyataan 2').fill('Es lebih berat dari air');
      await label('Kunci pernyataan 2').selectOption('N');
      await preview.getByText('Es lebih berat dari air').waitFor();
    });
    await author('JDX', 'Pasangkan negara dan ibu kotanya', async () => {
      await label('Kiri 1').fill('Jepang');
      await label('Kanan 1').fill('Tokyo');
      await editor.getByRole('button', { name: 'Tambah Pasangan' }).click();
      await label('Kiri 2').fill('Mesir');
      await label('Kanan 2').fill('Kairo');
      await preview.getByText('Kairo').first().waitFor();
    });
    await author('SKT', 'Proses tumbuhan membuat makanan disebut', async () => {
      await label('Jawaban yang benar').fill('Fotosintesis');
      assert.equal(await preview.locator('.pl-widget input[type=text], .pl-widget input:not([type])').count(), 1);
    });
    await author('ESY', 'Jelaskan siklus air', async () => {
      // The tag buttons wrap the selection.
      const text = label('Teks soal', { exact: true });
      await text.evaluate((area) => area.setSelectionRange(9, 20));
      await editor.getByRole('button', { name: 'Tebal' }).click();
      await preview.locator('b', { hasText: 'siklus air' }).waitFor();
      await label('Rubrik / jawaban model (untuk guru)').fill('Evaporasi, kondensasi, presipitasi');
      assert.equal(await preview.locator('.pl-widget textarea').count(), 1);
    });

    const stored = (await questionsOf(bank.id)).slice(1).map((q) => [q.question_type, q.question_text, q.options ? JSON.parse(q.options) : null, q.correct_answer]);
    assert.deepEqual(stored, [
      ['PG', 'Warna langit cerah adalah', [{ key: 'A', text: 'Merah' }, { key: 'B', text: 'Biru' }, { key: 'C', text: 'Hijau' }], 'B'],
      ['PGX', 'Bilangan prima di bawah 5', [{ key: 'A', text: '2' }, { key: 'B', text: '3' }, { key: 'C', text: '4' }], 'A,B'],
      ['BNR', 'Tentukan benar atau salah', [{ key: '0', text: 'Air mendidih pada 100 derajat' }, { key: '1', text: 'Es lebih berat dari air' }], 'Y,N'],
      ['JDX', 'Pasangkan negara dan ibu kotanya', [{ key: 'A1', text: 'Jepang' }, { key: 'B1', text: 'Mesir' }, { key: 'A2', text: 'Tokyo' }, { key: 'B2', text: 'Kairo' }], 'A1-A2,B1-B2'],
      ['SKT', 'Proses tumbuhan membuat makanan disebut', null, 'Fotosintesis'],
      ['ESY', 'Jelaskan <b>siklus air</b>', null, 'Evaporasi, kondensasi, presipitasi'],
    ]);

    // Editing: the stored question comes back into the rows; a picture by address.
    await page.getByRole('button', { name: 'Edit soal 2' }).click();
    assert.equal(await label('Pilihan B').inputValue(), 'Biru');
    assert.equal(await label('Kunci B').isChecked(), true);
    await label('Alamat gambar').fill('/images/kelvane-logo.png');
    await editor.getByRole('button', { name: 'Sisipkan Gambar' }).click();
    await preview.locator('img[src="/images/kelvane-logo.png"]').waitFor();
    // A picture by upload lands in the text as a local address.
    await label('Atau unggah gambar').setInputFiles({ name: 'peta.png', mimeType: 'image/png', buffer: PIXEL_PNG });
    await preview.locator('img[src^="/uploads/img_"]').waitFor();
    await label('Kunci C').check();
    const put = page.waitForRequest((r) => r.method() === 'PUT');
    await editor.getByRole('button', { name: 'Simpan Soal' }).click();
    const sent = (await put).postDataJSON();
    assert.equal(sent.correct_answer, 'C');
    assert.match(sent.question_text, /<img src="\/images\/kelvane-logo.png" alt="Gambar soal">/);
    assert.match(sent.question_text, /<img src="\/uploads\/img_\d+_\d{4}\.png" alt="Gambar soal">/);
  } finally {
    await context.close();
  }
});

test('the question editor keeps the focus inside while tabbing past its last control', { skip }, async () => {
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await loginToPanel(page, server.baseUrl);
    await openScreen(page, 'Bank Soal (.docx)');
    await card(page, 'IPA-9').getByRole('button', { name: 'Lihat dan edit soal IPA-9' }).click();
    await page.getByRole('button', { name: 'Edit soal 1' }).click();
    const save = page.getByRole('dialog').getByRole('button', { name: 'Simpan Soal' });
    await save.focus();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.querySelector('[role=dialog]').contains(document.activeElement)), true);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Tutup');
  } finally {
    await context.close();
  }
});
