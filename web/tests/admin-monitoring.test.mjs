// The monitoring screen of the administrator portal in Chromium against the
// real server: sessions that students start appear on the next refresh,
// the counters and filters, the webcam grid and gallery, the proctor's
// actions reaching an open exam player, batch actions that say what they
// will do, refreshes that leave ticks, scroll, dialogs and focus alone, and
// a refresh that runs only while the screen is open and the tab visible.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  ApiClient, STUDENT_PASSWORD, VIEWPORTS, adminClient, launchBrowser, newPage, screenshot, skipReason, startServer,
} from './harness.mjs';
import { expectAccessible, loginToPanel, openScreen } from './admin-kit.mjs';

const skip = skipReason() || false;
const SCREEN = 'Monitoring Peserta';
const POLL_WAIT = 8000; // one 5-second round and the time to draw it
const PROCTOR_WAIT = 15000; // the player's own state poll
let server;
let chromium;
let admin;
let bank;
let made = 0;

before(async () => {
  if (skip) return;
  server = await startServer();
  admin = await adminClient(server);
  await admin.post('/api/admin/students/bulk-delete', { mode: 'all' });
  bank = await admin.createBank({ code: 'MON', title: 'Bank Monitoring', questions: 4 });
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.stop();
});

/**
 * An exam of its own and `count` students imported for it; `classOf(n)`
 * gives the n-th student's class (1-based).
 */
async function examWithStudents(tag, count, classOf = () => 'XII IPA 1') {
  made += 1;
  const token = `MON${String(made).padStart(3, '0')}`;
  const exam = await admin.createExam({ title: `Ujian Monitoring ${tag}`, token, bank_id: bank.id, duration_minutes: 90,
    randomize_questions: 0, randomize_options: 0 });
  const usernames = [];
  const lines = ['NIS;Nama;Kelas;Sesi;Sekolah;Kabupaten'];
  for (let n = 1; n <= count; n++) {
    const username = `${tag}${String(n).padStart(3, '0')}`;
    usernames.push(username);
    lines.push(`${username};Siswa ${tag} ${n};${classOf(n)};Sesi 1;SMA Negeri ${1 + (n % 3)} Kudus;Kab. Kudus`);
  }
  const res = await fetch(`${server.baseUrl}/api/admin/students/import`, {
    method: 'POST', headers: { Cookie: admin.cookie, 'Content-Type': 'text/csv' }, body: lines.join('\n'),
  });
  assert.equal(res.status, 200, await res.text());
  return { exam, token, usernames };
}

/** A student logs in and starts the exam through the API, as the portal does. */
async function startSession(setup, username) {
  const student = new ApiClient(server.baseUrl);
  const user = await student.login(username, STUDENT_PASSWORD);
  const started = await student.post('/api/student/exams/start', { token: setup.token, username });
  assert.equal(started.status, 200, JSON.stringify(started.body));
  return { exam: setup.exam, student, user, sessionId: started.body.data.session_id };
}

async function startAll(setup, usernames) {
  const sessions = [];
  for (let i = 0; i < usernames.length; i += 8) {
    sessions.push(...(await Promise.all(usernames.slice(i, i + 8).map((u) => startSession(setup, u)))));
  }
  return sessions;
}

async function monitoringList(examId) {
  const res = await admin.get(`/api/admin/monitoring?exam_id=${examId}`);
  assert.equal(res.status, 200);
  return res.body.data || [];
}

const rows = (page) => page.locator('[data-screen=monitoring] tbody tr[data-session-id]');
const row = (page, sessionId) => page.locator(`[data-screen=monitoring] tr[data-session-id="${sessionId}"]`);
const counter = (page, key) => page.locator(`[data-counter=${key}] p`).textContent();
const refreshedText = (page) => page.locator('[data-refreshed]').textContent();

async function openMonitoring(page, exam) {
  await loginToPanel(page, server.baseUrl);
  await openScreen(page, SCREEN);
  await page.getByLabel('Ujian', { exact: true }).selectOption(String(exam.id));
}

/** Waits for the next refresh after this moment (by its clock line). */
async function nextRefresh(page, timeout = POLL_WAIT) {
  const before = await refreshedText(page);
  await page.waitForFunction((text) => {
    const now = document.querySelector('[data-refreshed]').textContent;
    return now !== text && now.startsWith('Diperbarui');
  }, before, { timeout });
}

// A small camera picture drawn by the browser, as the player sends it.
async function cameraPicture(page, colour) {
  return page.evaluate((fill) => {
    const canvas = document.createElement('canvas');
    canvas.width = 320;
    canvas.height = 240;
    const g = canvas.getContext('2d');
    g.fillStyle = fill;
    g.fillRect(0, 0, 320, 240);
    g.fillStyle = '#f8fafc';
    g.beginPath();
    g.arc(160, 105, 48, 0, Math.PI * 2);
    g.fill();
    g.fillRect(90, 170, 140, 70);
    return canvas.toDataURL('image/jpeg', 0.65);
  }, colour);
}

async function pageHasNoSidewaysScroll(page) {
  const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, view: window.innerWidth }));
  assert.ok(widths.page <= widths.view, `page is ${widths.page}px wide in a ${widths.view}px window`);
}

test('started sessions appear on the next refresh, with counters, filters, the webcam grid and the gallery', { skip, timeout: 120000 }, async () => {
  const setup = await examWithStudents('tampil', 3, (n) => (n === 3 ? 'XI IPS 2' : 'XII IPA 1'));
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await openMonitoring(page, setup.exam);
    await page.getByText('Belum ada peserta yang memulai ujian ini').waitFor();
    assert.equal(await counter(page, 'all'), '0');

    // Students start while the screen is open: the timer's next round shows them.
    const [first, second, third] = await startAll(setup, setup.usernames);
    await rows(page).nth(2).waitFor({ timeout: POLL_WAIT });
    assert.equal(await rows(page).count(), 3);
    // Newest first, as the server orders them.
    const newestFirst = [first, second, third].map((s) => s.sessionId).sort((a, b) => b - a);
    assert.deepEqual(await rows(page).evaluateAll((trs) => trs.map((tr) => Number(tr.dataset.sessionId))), newestFirst);

    // Two violations with pictures, a lock and a finish: the counters follow.
    const periodic = await cameraPicture(page, '#1e3a8a');
    const caught = await cameraPicture(page, '#7f1d1d');
    for (const [eventType, image] of [['start', periodic], ['periodic', periodic], ['violation', caught]]) {
      const sent = await first.student.post('/api/student/sessions/snapshot', { session_id: first.sessionId, event_type: eventType, image_base64: image });
      assert.equal(sent.status, 200, JSON.stringify(sent.body));
    }
    for (const details of ['Siswa berpindah tab', 'Siswa keluar dari mode layar penuh']) {
      const sent = await first.student.post('/api/student/sessions/violation', { session_id: first.sessionId, violation_type: 'tab_switch', details });
      assert.equal(sent.status, 200);
    }
    assert.equal((await admin.post(`/api/admin/sessions/${second.sessionId}/lock`)).status, 200);
    await page.getByRole('button', { name: 'Perbarui Sekarang' }).click();
    await row(page, second.sessionId).getByText('Terkunci').waitFor();
    assert.deepEqual(
      [await counter(page, 'all'), await counter(page, 'in_progress'), await counter(page, 'locked'), await counter(page, 'violations')],
      ['3', '2', '1', '2'],
    );
    assert.match(await page.locator('[data-refreshed]').textContent(), /^Diperbarui \d{2}\.\d{2}\.\d{2}$/);
    const feed = page.getByRole('list', { name: 'Daftar pelanggaran terbaru' }).getByRole('listitem');
    assert.equal(await feed.count(), 2);
    assert.match(await feed.first().textContent(), /Siswa tampil 1 \(XII IPA 1\).*Pindah tab — Siswa keluar dari mode layar penuh/);
    assert.match(await row(page, first.sessionId).textContent(), /Pindah tab/);
    await expectAccessible(page, 'monitoring table');
    await screenshot(page, 'admin-monitoring-desktop');

    // Filters work on the whole list: text in name, username, class or school, and status.
    const cases = [
      ['tampil002', '', [second.sessionId]],
      ['ips 2', '', [third.sessionId]],
      ['SMA Negeri 2', '', [first.sessionId]],
      ['', 'locked', [second.sessionId]],
      ['tampil', 'in_progress', [third.sessionId, first.sessionId].sort((a, b) => b - a)],
    ];
    for (const [text, status, expected] of cases) {
      await page.getByLabel('Cari peserta').fill(text);
      await page.getByLabel('Status', { exact: true }).selectOption(status);
      await page.waitForFunction((count) => document.querySelectorAll('[data-screen=monitoring] tbody tr[data-session-id]').length === count, expected.length);
      const ids = await rows(page).evaluateAll((trs) => trs.map((tr) => Number(tr.dataset.sessionId)));
      assert.deepEqual(ids, expected, `filter "${text}" / "${status}"`);
    }
    await page.getByLabel('Cari peserta').fill('tidak-ada-yang-cocok');
    await page.getByText('Tidak ada sesi yang cocok dengan saringan').waitFor();
    // The counters count the whole exam, not the filtered rows.
    assert.equal(await counter(page, 'all'), '3');
    await page.getByLabel('Cari peserta').fill('');
    await page.getByLabel('Status', { exact: true }).selectOption('');
    await rows(page).nth(2).waitFor();

    // The webcam grid: the newest picture per session, a placeholder without one.
    await page.getByRole('button', { name: 'Grid Webcam' }).click();
    const cards = page.locator('.webcam-card');
    await cards.nth(2).waitFor();
    const firstCard = page.locator(`.webcam-card[data-session-id="${first.sessionId}"]`);
    const src = await firstCard.locator('img').getAttribute('src');
    assert.equal(src, (await monitoringList(setup.exam.id)).find((s) => s.session_id === first.sessionId).latest_snapshot_url);
    assert.match(src, /_violation\.jpg$/);
    await page.waitForFunction((id) => document.querySelector(`.webcam-card[data-session-id="${id}"] img`)?.naturalWidth > 0, first.sessionId);
    assert.equal(await page.locator(`.webcam-card[data-session-id="${second.sessionId}"]`).getByText('Belum ada foto').count(), 1);
    await expectAccessible(page, 'webcam grid');
    await screenshot(page, 'admin-monitoring-grid-desktop');

    // The gallery: every picture with its time, the violation one marked.
    await firstCard.getByRole('button', { name: 'Galeri foto Siswa tampil 1' }).click();
    const gallery = page.getByRole('dialog', { name: 'Galeri Foto Webcam — Siswa tampil 1' });
    await gallery.getByText('3 foto, terbaru di depan; 1 diambil saat pelanggaran.').waitFor();
    const figures = gallery.locator('.snapshot-figure');
    assert.deepEqual(await figures.evaluateAll((items) => items.map((i) => i.dataset.eventType)), ['violation', 'periodic', 'start']);
    assert.equal(await figures.first().getByText('Pelanggaran').count(), 1);
    assert.equal(await gallery.locator('.snapshot-figure.is-violation').count(), 1);
    assert.match(await figures.nth(1).locator('time').textContent(), /\d{2}\.\d{2}\.\d{2}/);
    await page.waitForFunction(() => [...document.querySelectorAll('.snapshot-figure img')].every((img) => img.naturalWidth > 0));
    await expectAccessible(page, 'snapshot gallery');
    await page.evaluate(() => window.scrollTo(0, 0));
    await screenshot(page, 'admin-monitoring-gallery-desktop');
    await page.keyboard.press('Escape');

    // A session without pictures says so.
    await page.locator(`.webcam-card[data-session-id="${third.sessionId}"]`).getByRole('button', { name: /^Galeri foto/ }).click();
    await page.getByText('Belum ada foto webcam untuk sesi ini.').waitFor();
    await page.keyboard.press('Escape');

    // The phone: the table scrolls inside its card, the page never sideways.
    await page.setViewportSize(VIEWPORTS.phone);
    await pageHasNoSidewaysScroll(page);
    // Two cards side by side, and each card's buttons inside its card.
    const clipped = await page.locator('.webcam-card').evaluateAll((cards) => cards.flatMap((card) => {
      const box = card.getBoundingClientRect();
      return [...card.querySelectorAll('button, input')]
        .filter((node) => node.getBoundingClientRect().right > box.right + 0.5)
        .map((node) => node.getAttribute('aria-label'));
    }));
    assert.deepEqual(clipped, []);
    await page.evaluate(() => window.scrollTo(0, 0));
    await screenshot(page, 'admin-monitoring-grid-phone');
    await firstCard.getByRole('button', { name: 'Galeri foto Siswa tampil 1' }).click();
    await gallery.locator('.snapshot-figure').nth(2).waitFor();
    await page.evaluate(() => window.scrollTo(0, 0));
    await screenshot(page, 'admin-monitoring-gallery-phone');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Tabel' }).click();
    await rows(page).nth(2).waitFor();
    await pageHasNoSidewaysScroll(page);
    await page.evaluate(() => window.scrollTo(0, 0));
    await screenshot(page, 'admin-monitoring-phone');
  } finally {
    await context.close();
  }
});

test("a lock reaches the student's open player; broadcast, extra time and unlock from the screen", { skip, timeout: 120000 }, async () => {
  const setup = await examWithStudents('kunci', 2);
  const [first, second] = await startAll(setup, setup.usernames);
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  const player = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    const [name, value] = first.student.cookie.split('=');
    await player.context.addCookies([{ name, value, url: server.baseUrl }]);
    await player.context.addInitScript((user) => localStorage.setItem('cbt_student', JSON.stringify(user)), first.user);
    await player.page.goto(`${server.baseUrl}/exam.html?session_id=${first.sessionId}`);
    await player.page.locator('.pl-q-number').waitFor();

    await openMonitoring(page, setup.exam);
    await rows(page).nth(1).waitFor();

    // Lock from the row: the player shows its lock screen.
    await row(page, first.sessionId).getByRole('button', { name: 'Kunci Siswa kunci 1' }).click();
    await page.getByText('Sesi ujian siswa berhasil dikunci.').waitFor();
    await row(page, first.sessionId).getByText('Terkunci').waitFor();
    await player.page.locator('#lock-screen').waitFor({ state: 'visible', timeout: PROCTOR_WAIT });

    // Broadcast one of the ready texts to the ticked session.
    await row(page, first.sessionId).getByRole('checkbox').check();
    await page.getByRole('button', { name: 'Kirim Pesan Siaran' }).click();
    const broadcast = page.getByRole('dialog', { name: 'Kirim Pesan Siaran' });
    await broadcast.getByText('Dikirim ke Siswa kunci 1 (kunci001).').waitFor();
    for (const text of [
      'Waktu pengerjaan ujian tersisa 10 menit lagi!',
      'Dilarang membuka tab atau aplikasi lain, sistem mencatat pelanggaran!',
      'Pastikan Anda telah mengklik tombol Selesai Ujian sebelum waktu habis.',
    ]) assert.equal(await broadcast.getByRole('button', { name: text }).count(), 1, text);
    await broadcast.getByRole('button', { name: 'Dilarang membuka tab atau aplikasi lain, sistem mencatat pelanggaran!' }).click();
    await expectAccessible(page, 'broadcast dialog');
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/admin/sessions/broadcast'));
    await broadcast.getByRole('button', { name: 'Kirim Pesan' }).click();
    assert.deepEqual((await sent).postDataJSON(), {
      exam_id: setup.exam.id, session_ids: [first.sessionId], message: 'Dilarang membuka tab atau aplikasi lain, sistem mencatat pelanggaran!',
    });
    await page.getByText('Pesan siaran berhasil dikirim ke layar peserta.').waitFor();
    const listed = await monitoringList(setup.exam.id);
    assert.equal(listed.find((s) => s.session_id === first.sessionId).broadcast_message, 'Dilarang membuka tab atau aplikasi lain, sistem mencatat pelanggaran!');
    assert.equal(listed.find((s) => s.session_id === second.sessionId).broadcast_message, '');

    // Free text to every running session of the exam (nothing ticked).
    await page.getByRole('button', { name: 'Hapus pilihan' }).click();
    await page.getByRole('button', { name: 'Kirim Pesan Siaran' }).click();
    await broadcast.getByText('Dikirim ke semua peserta ujian "Ujian Monitoring kunci" yang belum selesai.').waitFor();
    await broadcast.getByLabel('Isi pesan').fill('Periksa kembali nama dan kelas Anda.');
    await broadcast.getByRole('button', { name: 'Kirim Pesan' }).click();
    await page.getByText('Pesan siaran berhasil dikirim ke layar peserta.').first().waitFor();
    assert.deepEqual((await monitoringList(setup.exam.id)).map((s) => s.broadcast_message), ['Periksa kembali nama dan kelas Anda.', 'Periksa kembali nama dan kelas Anda.']);

    // Ten extra minutes for both ticked sessions.
    await page.getByRole('button', { name: /^Pilih semua hasil saringan/ }).click();
    await page.getByText('2 sesi dipilih').waitFor();
    await page.locator('.selection-bar').getByRole('button', { name: 'Tambah Waktu' }).click();
    const extra = page.getByRole('dialog', { name: 'Tambah Waktu Ujian' });
    for (const minutes of [5, 10, 15, 30]) assert.equal(await extra.getByRole('button', { name: `Tambah ${minutes} menit untuk 2 sesi` }).count(), 1);
    await expectAccessible(page, 'extra time dialog');
    await extra.getByRole('button', { name: 'Tambah 10 menit untuk 2 sesi' }).click();
    await page.getByText('Waktu pengerjaan 2 peserta berhasil ditambah 10 menit.').waitFor();
    await row(page, second.sessionId).getByText('+10 menit').waitFor();
    assert.deepEqual((await monitoringList(setup.exam.id)).map((s) => s.extra_time_minutes), [10, 10]);

    // One session's own dialog: unlock asks first and says it clears the violations.
    await row(page, first.sessionId).getByRole('button', { name: 'Aksi lain untuk Siswa kunci 1' }).click();
    const own = page.getByRole('dialog', { name: 'Sesi Siswa kunci 1' });
    await own.getByText('Periksa kembali nama dan kelas Anda.').waitFor();
    await expectAccessible(page, 'session dialog');
    await own.getByRole('button', { name: 'Buka Kunci' }).click();
    const ask = page.getByRole('dialog', { name: 'Buka kunci sesi?' });
    await ask.getByText('Siswa kunci 1 (kunci001) dapat melanjutkan ujian').waitFor();
    await expectAccessible(page, 'unlock confirmation');
    await ask.getByRole('button', { name: 'Buka kunci 1 sesi' }).click();
    await page.getByText('Kunci ujian siswa berhasil dibuka.', { exact: false }).waitFor();
    await player.page.locator('#lock-screen').waitFor({ state: 'hidden', timeout: PROCTOR_WAIT });
    await row(page, first.sessionId).getByText('Mengerjakan').waitFor();
  } finally {
    await player.context.close();
    await context.close();
  }
});

test('a refresh keeps ticks, scroll, dialog and focus; batch actions name the count and report what changed', { skip, timeout: 120000 }, async () => {
  const setup = await examWithStudents('massal', 40, (n) => (n <= 12 ? 'XII IPS 2' : 'XII IPA 1'));
  const sessions = await startAll(setup, setup.usernames);
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    await openMonitoring(page, setup.exam);
    await rows(page).nth(39).waitFor();
    // Tick three rows, scroll the table and the page, open a session's
    // dialog and mark the elements, then let a refresh bring a change.
    const ticked = [sessions[39], sessions[38], sessions[20]];
    for (const s of ticked) await row(page, s.sessionId).getByRole('checkbox').check();
    const changed = sessions[30];
    await page.evaluate((id) => {
      const wrap = document.querySelector('.monitoring-table');
      wrap.scrollTop = 400;
      window.scrollTo(0, 120);
      document.querySelector(`tr[data-session-id="${id}"]`).__kept = true;
    }, changed.sessionId);
    await row(page, sessions[25].sessionId).getByRole('button', { name: /^Aksi lain/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Sesi Siswa massal 26' });
    await dialog.waitFor();
    // Measured once the click has scrolled its button into view.
    const before = await page.evaluate(() => ({ table: document.querySelector('.monitoring-table').scrollTop, page: window.scrollY }));
    assert.ok(before.table > 0 && before.page > 0, 'the table and the page scrolled');
    await page.evaluate(() => { document.activeElement.__focused = true; });
    assert.equal((await admin.post(`/api/admin/sessions/${changed.sessionId}/lock`)).status, 200);

    await nextRefresh(page);
    await row(page, changed.sessionId).getByText('Terkunci').waitFor();
    assert.ok(await dialog.isVisible(), 'the open dialog stays');
    const after = await page.evaluate((id) => ({
      table: document.querySelector('.monitoring-table').scrollTop,
      page: window.scrollY,
      focus: document.activeElement.__focused === true,
      sameRow: document.querySelector(`tr[data-session-id="${id}"]`).__kept === true,
    }), changed.sessionId);
    assert.deepEqual(after, { ...before, focus: true, sameRow: true });
    for (const s of ticked) assert.ok(await row(page, s.sessionId).getByRole('checkbox').isChecked());
    await page.getByText('3 sesi dipilih').waitFor();
    await page.keyboard.press('Escape');

    // Batch finish of the twelve IPS 2 students: the question names the count.
    await page.getByRole('button', { name: 'Hapus pilihan' }).click();
    await page.getByLabel('Cari peserta').fill('IPS 2');
    await page.getByRole('button', { name: 'Pilih semua hasil saringan (12)' }).click();
    await page.getByText('12 sesi dipilih').waitFor();
    await page.locator('.selection-bar').getByRole('button', { name: 'Selesaikan' }).click();
    const ask = page.getByRole('dialog', { name: 'Selesaikan sesi ujian?' });
    await ask.getByText('Ujian 12 peserta terpilih diakhiri sekarang dan langsung dinilai.', { exact: false }).waitFor();
    await expectAccessible(page, 'batch finish confirmation');
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/admin/sessions/batch-action'));
    await ask.getByRole('button', { name: 'Selesaikan 12 sesi' }).click();
    const body = (await sent).postDataJSON();
    assert.equal(body.action, 'finish');
    assert.deepEqual([...body.session_ids].sort((a, b) => a - b), sessions.slice(0, 12).map((s) => s.sessionId).sort((a, b) => a - b));
    await page.getByText("Aksi massal 'finish' berhasil dijalankan pada 12 sesi peserta. 12 dari 12 sesi kini berstatus Selesai.").waitFor();
    await page.getByLabel('Status', { exact: true }).selectOption('completed');
    await page.getByText('Menampilkan 1–12 dari 12 sesi').waitFor();
    const statuses = (await monitoringList(setup.exam.id)).reduce((acc, s) => ({ ...acc, [s.status]: (acc[s.status] || 0) + 1 }), {});
    assert.deepEqual(statuses, { completed: 12, in_progress: 27, locked: 1 });

    // The report says what really changed: a finished session is not locked.
    await page.getByRole('button', { name: 'Hapus pilihan' }).click();
    await page.getByLabel('Status', { exact: true }).selectOption('');
    await page.getByLabel('Cari peserta').fill('');
    for (const s of [sessions[0], sessions[39]]) await row(page, s.sessionId).getByRole('checkbox').check();
    await page.locator('.selection-bar').getByRole('button', { name: 'Kunci', exact: true }).click();
    await page.getByText("Aksi massal 'lock' berhasil dijalankan pada 2 sesi peserta. 1 dari 2 sesi kini berstatus Terkunci.").waitFor();

    // A refused batch shows the server's reason, and nothing is reset.
    await page.route('**/api/admin/sessions/batch-action', (route) => route.fulfill({
      status: 500, contentType: 'application/json', body: JSON.stringify({ status: 'error', message: 'database is locked' }),
    }));
    await page.locator('.selection-bar').getByRole('button', { name: 'Reset' }).click();
    await page.getByRole('dialog', { name: 'Reset sesi ujian?' }).getByRole('button', { name: 'Reset 2 sesi' }).click();
    await page.getByRole('alert').filter({ hasText: 'database is locked' }).waitFor();
    await page.unroute('**/api/admin/sessions/batch-action');
  } finally {
    await context.close();
  }
});

test('the refresh runs only while the screen is open and the tab visible; a failed one is calm', { skip, timeout: 120000 }, async () => {
  const setup = await examWithStudents('waktu', 2);
  await startAll(setup, setup.usernames);
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.desktop);
  try {
    // The page's clock is driven by the test: five seconds pass at once,
    // and none pass by themselves.
    await page.clock.install();
    const polls = [];
    const feeds = [];
    let inFlight = 0;
    const isPoll = (r) => ['/api/admin/monitoring', '/api/admin/violations/recent'].includes(new URL(r.url()).pathname);
    page.on('request', (r) => {
      if (!isPoll(r)) return;
      inFlight++;
      (new URL(r.url()).pathname === '/api/admin/monitoring' ? polls : feeds).push(r.url());
    });
    for (const event of ['requestfinished', 'requestfailed']) page.on(event, (r) => { if (isPoll(r)) inFlight--; });
    await loginToPanel(page, server.baseUrl);
    await page.clock.pauseAt(Date.now() + 60000);
    await openScreen(page, SCREEN);
    await page.getByLabel('Ujian', { exact: true }).selectOption(String(setup.exam.id));
    await rows(page).nth(1).waitFor();
    await page.getByText(/^Diperbarui/).waitFor();
    // Lets a round that a timer started reach the page and end.
    const settled = async () => {
      await new Promise((r) => setTimeout(r, 300));
      while (inFlight > 0) await new Promise((r) => setTimeout(r, 50));
      await new Promise((r) => setTimeout(r, 100));
    };
    await settled();
    let count = polls.length;
    assert.ok(polls.at(-1).endsWith(`exam_id=${setup.exam.id}`), polls.at(-1));

    await page.clock.runFor(5000);
    await settled();
    assert.equal(polls.length, count + 1, 'one round per 5 seconds');
    assert.equal(feeds.length, polls.length, 'each round reloads the violations too');
    count = polls.length;

    // Another screen: no rounds at all.
    // (Clicks are dispatched: with the clock stopped, the page never
    // paints the frames that a real click waits for.)
    const goTo = async (id, label) => {
      await page.locator(`a[data-screen=${id}]`).dispatchEvent('click');
      await page.getByRole('heading', { level: 1, name: label, exact: true }).waitFor();
    };
    await goTo('dashboard', 'Dashboard');
    await page.clock.runFor(16000);
    await settled();
    assert.equal(polls.length, count, 'no rounds while the screen is left');

    // Back: a round at once, then the timer again.
    await goTo('monitoring', SCREEN);
    await rows(page).nth(1).waitFor();
    await settled();
    assert.equal(polls.length, count + 1, 'a round on return');
    assert.ok(polls.at(-1).endsWith(`exam_id=${setup.exam.id}`), 'the same exam again');
    count = polls.length;

    // A hidden tab: no rounds; visible again: a round at once.
    const setVisibility = (state) => page.evaluate((value) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => value });
      document.dispatchEvent(new Event('visibilitychange'));
    }, state);
    await setVisibility('hidden');
    await page.clock.runFor(16000);
    await settled();
    assert.equal(polls.length, count, 'no rounds while the tab is hidden');
    await setVisibility('visible');
    await settled();
    assert.equal(polls.length, count + 1, 'a round on return to the tab');

    // A round that fails: a calm notice, no alert, the rows kept.
    const lastGood = await refreshedText(page);
    const monitoringRoute = (url) => url.pathname === '/api/admin/monitoring';
    await page.route(monitoringRoute, (route) => route.abort());
    await page.clock.runFor(5000);
    const notice = page.locator('.poll-notice');
    await notice.waitFor({ state: 'visible' });
    assert.match(await notice.textContent(), /^Gagal memperbarui: .*Menampilkan data terakhir \(\d{2}\.\d{2}\.\d{2}\)\. Dicoba lagi otomatis\.$/);
    assert.equal(await notice.getAttribute('role'), 'status');
    assert.equal(await page.getByRole('alert').count(), 0);
    assert.equal(await rows(page).count(), 2);
    assert.equal(await refreshedText(page), lastGood);
    // The server busy for a moment (its database away): its own words, said once.
    await page.unroute(monitoringRoute);
    await page.route(monitoringRoute, (route) => route.fulfill({
      status: 503, headers: { 'Retry-After': '2' }, contentType: 'application/json',
      body: JSON.stringify({ status: 'error', message: 'Server sedang sibuk, silakan coba lagi sebentar.' }),
    }));
    await page.clock.runFor(5000);
    await page.locator('.poll-notice', { hasText: 'sibuk' }).waitFor();
    assert.match(await notice.textContent(),
      /^Gagal memperbarui: Server sedang sibuk, silakan coba lagi sebentar\. Menampilkan data terakhir \(\d{2}\.\d{2}\.\d{2}\)\. Dicoba lagi otomatis\.$/);
    assert.equal(await refreshedText(page), lastGood);
    // The clock runs again (axe-core needs its timers); the next round mends it.
    await page.clock.resume();
    await expectAccessible(page, 'monitoring with a failed refresh');
    await page.unroute(monitoringRoute);
    await page.getByRole('button', { name: 'Perbarui Sekarang' }).click();
    await notice.waitFor({ state: 'hidden' });
    assert.notEqual(await refreshedText(page), lastGood);
  } finally {
    await context.close();
  }
});
