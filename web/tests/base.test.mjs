// The shared front-end base (js/api.js, js/ui.js, js/settings.js) in a real
// browser against the real server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { adminClient, launchBrowser, newPage, skipReason, startServer } from './harness.mjs';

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

// A bare page of our origin that loads the stylesheets, so the modules can be
// imported as the portals import them.
async function labPage() {
  const { context, page } = await newPage(chromium.browser);
  await page.route(`${server.baseUrl}/ui-lab`, (route) =>
    route.fulfill({
      contentType: 'text/html; charset=utf-8',
      body: `<!DOCTYPE html><html lang="id"><head><meta charset="utf-8">
        <link rel="stylesheet" href="/css/app.css"><link rel="stylesheet" href="/css/fontawesome.css"></head>
        <body><header class="site-header"><span data-setting="school_name">-</span><img data-setting-logo alt=""></header>
        <button id="start" type="button">Mulai</button><div id="box"></div></body></html>`,
    }),
  );
  await page.goto(`${server.baseUrl}/ui-lab`);
  return { context, page };
}

test('request returns the envelope data and throws the server message with the status', { skip }, async () => {
  const { context, page } = await labPage();
  try {
    const outcome = await page.evaluate(async () => {
      const { request, ApiError } = await import('/js/api.js');
      const settings = await request('/api/settings');
      let failure = null;
      try {
        await request('/api/auth/login', { method: 'POST', body: { username: 'admin', password: 'salah-sekali' }, redirectOn401: false });
      } catch (e) {
        failure = { isApiError: e instanceof ApiError, status: e.status, message: e.message, bodyStatus: e.body && e.body.status, offline: e.offline };
      }
      let fallback = null;
      try {
        await request('/api/admin/exams/abc/stats', { fallback: 'Cadangan' });
      } catch (e) {
        fallback = { status: e.status, message: e.message };
      }
      return { version: settings.app_version, failure, fallback };
    });
    assert.ok(outcome.version, 'data of the envelope');
    assert.deepEqual(outcome.failure, {
      isApiError: true, status: 401, message: 'username atau password salah', bodyStatus: 'error', offline: false,
    });
    assert.equal(outcome.fallback.status, 401);
    assert.notEqual(outcome.fallback.message, 'Cadangan', 'a server message wins over the fallback');
  } finally {
    await context.close();
  }
});

test('request sends JSON bodies, keeps the login cookie and passes FormData through', { skip }, async () => {
  const { context, page } = await labPage();
  try {
    const sent = [];
    page.on('request', (req) => {
      if (req.url().includes('/api/')) sent.push({ url: req.url(), type: req.headers()['content-type'] || '' });
    });
    const outcome = await page.evaluate(async () => {
      const { request } = await import('/js/api.js');
      const user = await request('/api/auth/login', { method: 'POST', body: { username: 'admin', password: 'uji-browser-admin' } });
      const exams = await request('/api/admin/exams', { query: { unused: 'x y', skipped: undefined } });
      const form = new FormData();
      form.append('file', new Blob(['NIS;Nama\n'], { type: 'text/csv' }), 'siswa.csv');
      let importError = null;
      try {
        await request('/api/admin/students/import', { method: 'POST', body: form });
      } catch (e) {
        importError = e.message;
      }
      return { role: user.role, examsIsList: Array.isArray(exams) || exams === null, importError };
    });
    assert.equal(outcome.role, 'admin');
    assert.ok(outcome.examsIsList, 'a protected call works with the cookie alone');
    const login = sent.find((r) => r.url.endsWith('/api/auth/login'));
    assert.match(login.type, /^application\/json/);
    const list = sent.find((r) => r.url.includes('/api/admin/exams'));
    assert.ok(list.url.endsWith('/api/admin/exams?unused=x+y'), list.url);
    const upload = sent.find((r) => r.url.endsWith('/api/admin/students/import'));
    assert.match(upload.type, /^multipart\/form-data; boundary=/);
  } finally {
    await context.close();
  }
});

test('a signed-out answer sends the user to the login page that was set', { skip }, async () => {
  const { context, page } = await labPage();
  try {
    await page.evaluate(async () => {
      const { request, setLoginPage } = await import('/js/api.js');
      setLoginPage('/admin');
      request('/api/admin/users').catch(() => {});
    });
    await page.waitForURL(`${server.baseUrl}/admin`);
  } finally {
    await context.close();
  }
});

test('a server that cannot be reached gives an offline error', { skip }, async () => {
  const { context, page } = await labPage();
  try {
    await page.route('**/api/settings', (route) => route.abort('internetdisconnected'));
    const outcome = await page.evaluate(async () => {
      const { request } = await import('/js/api.js');
      try {
        await request('/api/settings');
        return null;
      } catch (e) {
        return { offline: e.offline, status: e.status, cause: String(e.cause && e.cause.message) };
      }
    });
    assert.deepEqual(outcome, { offline: true, status: 0, cause: 'Failed to fetch' });
  } finally {
    await context.close();
  }
});

test('an error toast stays until dismissed and shows text, never markup', { skip }, async () => {
  const { context, page } = await labPage();
  try {
    await page.evaluate(async () => {
      const { toast } = await import('/js/ui.js');
      toast('<b>Gagal</b> menyimpan', 'error');
    });
    const alert = page.getByRole('alert');
    await alert.waitFor();
    assert.equal(await alert.locator('p').textContent(), '<b>Gagal</b> menyimpan');
    assert.equal(await alert.locator('b').count(), 0);
    await alert.getByRole('button', { name: 'Tutup pemberitahuan' }).click();
    assert.equal(await page.getByRole('alert').count(), 0);
  } finally {
    await context.close();
  }
});

test('a modal keeps the focus inside, closes with Escape and gives the focus back', { skip }, async () => {
  const { context, page } = await labPage();
  try {
    await page.focus('#start');
    await page.evaluate(async () => {
      const { openModal } = await import('/js/ui.js');
      const form = document.createElement('div');
      form.innerHTML = '<input id="one" aria-label="Satu"><input id="two" aria-label="Dua"><button id="three" type="button">Tiga</button>';
      window.closedCount = 0;
      openModal({ title: 'Contoh', content: form, onClose: () => window.closedCount++ });
    });
    const dialog = page.getByRole('dialog', { name: 'Contoh' });
    await dialog.waitFor();
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press(i % 2 ? 'Shift+Tab' : 'Tab');
      await page.keyboard.press('Tab');
      assert.ok(await page.evaluate(() => document.querySelector('[role=dialog]').contains(document.activeElement)), `focus left the dialog after ${i}`);
    }
    await page.keyboard.press('Escape');
    assert.equal(await dialog.count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'start');
    assert.equal(await page.evaluate(() => window.closedCount), 1);
  } finally {
    await context.close();
  }
});

test('confirmDialog answers true for its action and false for Escape or Batal', { skip }, async () => {
  const { context, page } = await labPage();
  try {
    const ask = () =>
      page.evaluate(async () => {
        const { confirmDialog } = await import('/js/ui.js');
        window.answer = confirmDialog({ title: 'Hapus siswa?', message: 'Data tidak dapat dikembalikan.', confirmLabel: 'Hapus 12 siswa', danger: true });
      });
    await ask();
    await page.getByRole('button', { name: 'Hapus 12 siswa' }).click();
    assert.equal(await page.evaluate(() => window.answer), true);
    await ask();
    // A dangerous question starts on the safe button.
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Batal');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.answer), false);
    await ask();
    await page.getByRole('button', { name: 'Batal' }).click();
    assert.equal(await page.evaluate(() => window.answer), false);
  } finally {
    await context.close();
  }
});

test('setBusy disables the button while busy and restores what it was', { skip }, async () => {
  const { context, page } = await labPage();
  try {
    const states = await page.evaluate(async () => {
      const { setBusy } = await import('/js/ui.js');
      const button = document.getElementById('start');
      const seen = [];
      const look = () => seen.push({ disabled: button.disabled, busy: button.getAttribute('aria-busy'), spinners: button.querySelectorAll('.spinner').length, text: button.textContent });
      setBusy(button, true);
      setBusy(button, true);
      look();
      setBusy(button, false);
      look();
      button.disabled = true;
      setBusy(button, true);
      setBusy(button, false);
      look();
      return seen;
    });
    assert.deepEqual(states, [
      { disabled: true, busy: 'true', spinners: 1, text: 'Mulai' },
      { disabled: false, busy: null, spinners: 0, text: 'Mulai' },
      { disabled: true, busy: null, spinners: 0, text: 'Mulai' },
    ]);
  } finally {
    await context.close();
  }
});

test('emptyState shows the message and the next step', { skip }, async () => {
  const { context, page } = await labPage();
  try {
    await page.evaluate(async () => {
      const { emptyState } = await import('/js/ui.js');
      window.clicked = 0;
      emptyState(document.getElementById('box'), { icon: 'fa-calendar', title: 'Belum ada data', text: 'Tambahkan yang pertama.', action: { label: 'Tambah', onClick: () => window.clicked++ } });
    });
    assert.equal(await page.locator('#box h3').textContent(), 'Belum ada data');
    await page.getByRole('button', { name: 'Tambah' }).click();
    assert.equal(await page.evaluate(() => window.clicked), 1);
  } finally {
    await context.close();
  }
});

test('loadSettings applies the institution colours as tokens, the name and the logo', { skip }, async () => {
  const saved = await admin.post('/api/admin/settings', {
    school_name: 'SMA Negeri 3 Contoh',
    header_bg_color: '#123456',
    header_text_color: '#fefefe',
    footer_text_color: 'red;background:url(http://example.invalid/x)',
    app_logo: '/images/kelvane-logo.png',
  });
  assert.equal(saved.status, 200);
  const { context, page } = await labPage();
  try {
    const outcome = await page.evaluate(async () => {
      const { loadSettings } = await import('/js/settings.js');
      const settings = await loadSettings();
      const root = getComputedStyle(document.documentElement);
      const header = getComputedStyle(document.querySelector('.site-header'));
      return {
        name: settings.school_name,
        shownName: document.querySelector('[data-setting=school_name]').textContent,
        logo: document.querySelector('img[data-setting-logo]').getAttribute('src'),
        headerToken: root.getPropertyValue('--color-header').trim(),
        headerBackground: header.backgroundColor,
        headerColour: header.color,
        footerInk: root.getPropertyValue('--color-footer-ink').trim(),
      };
    });
    assert.equal(outcome.shownName, 'SMA Negeri 3 Contoh');
    assert.equal(outcome.logo, '/images/kelvane-logo.png');
    assert.equal(outcome.headerToken, '#123456');
    assert.equal(outcome.headerBackground, 'rgb(18, 52, 86)');
    assert.equal(outcome.headerColour, 'rgb(254, 254, 254)');
    assert.equal(outcome.footerInk, '#64748b', 'a value that is not a colour is not applied');
  } finally {
    await context.close();
    await admin.post('/api/admin/settings', { school_name: 'SMK / SMA Negeri Indonesia', header_bg_color: '#ffffff', header_text_color: '#0f172a', footer_text_color: '#64748b' });
  }
});
