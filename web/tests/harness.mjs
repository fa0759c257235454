// Shared pieces of the browser tests: the real server in a fresh folder, an
// API client that prepares data as an administrator would, and Debian's
// Chromium driven through playwright-core.
//
// Environment:
//   TARUVO_BIN          the server executable (default ../build/taruvo from web/)
//   TARUVO_SCREENSHOTS  where screenshots go (default <folder of TARUVO_BIN>/browser-screenshots)
//   TARUVO_CHROMIUM     the browser (default /usr/bin/chromium)
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');

export const serverBinary = resolve(process.env.TARUVO_BIN || join(webDir, '..', 'build', 'taruvo'));
export const screenshotDir = resolve(process.env.TARUVO_SCREENSHOTS || join(dirname(serverBinary), 'browser-screenshots'));
export const chromiumPath = process.env.TARUVO_CHROMIUM || '/usr/bin/chromium';
export const ADMIN_PASSWORD = 'uji-browser-admin';
export const STUDENT_PASSWORD = '907518';
// The school's zone, used by the server and the browser alike, so a schedule
// "today" is today for both.
export const TIME_ZONE = 'Asia/Jakarta';

/** Why the browser tests cannot run here, or '' when they can. */
export function skipReason() {
  if (!existsSync(chromiumPath))
    return `Chromium tidak ditemukan di ${chromiumPath}: uji peramban dilewati (pasang dengan scripts/install-deps.sh)`;
  if (!existsSync(serverBinary)) return `server ${serverBinary} belum dibangun: uji peramban dilewati`;
  return '';
}

export const VIEWPORTS = {
  desktop: { width: 1366, height: 768 },
  phone: { width: 390, height: 844 },
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The port the server wrote once it listened, or 0 while it has not. */
function listeningPort(portFile) {
  try {
    return Number.parseInt(readFileSync(portFile, 'utf8'), 10) || 0;
  } catch {
    return 0;
  }
}

/**
 * Starts the built server on a free port with its database and uploads in a
 * new temporary folder. Resolves once /api/health answers.
 * @returns {Promise<{baseUrl: string, port: number, dataDir: string, stop: () => Promise<void>, output: () => string}>}
 */
export async function startServer({ env = {} } = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), 'taruvo-browser-'));
  // The system picks a free port when the server binds, and the server
  // names it in this file: no port is guessed and then lost to another process.
  const portFile = join(dataDir, 'listening-port');
  let lastError = null;
  for (let attempt = 0; attempt < 2; attempt++) {
    rmSync(portFile, { force: true });
    let output = '';
    const child = spawn(serverBinary, [], {
      cwd: dataDir,
      env: {
        PATH: process.env.PATH,
        ...(process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: process.env.ASAN_OPTIONS } : {}),
        ...(process.env.UBSAN_OPTIONS ? { UBSAN_OPTIONS: process.env.UBSAN_OPTIONS } : {}),
        TZ: TIME_ZONE,
        APP_PORT: '0',
        APP_PORT_FILE: portFile,
        DB_PATH: join(dataDir, 'cbt.db'),
        ADMIN_DEFAULT_PASSWORD: ADMIN_PASSWORD,
        STUDENT_DEFAULT_PASSWORD: STUDENT_PASSWORD,
        ...env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    let exited = null;
    const exitPromise = new Promise((r) => child.on('exit', (code, signal) => r((exited = { code, signal }))));

    const deadline = Date.now() + 30000;
    let healthy = false;
    let port = 0;
    let baseUrl = '';
    while (!exited && Date.now() < deadline) {
      if (!port) {
        port = listeningPort(portFile);
        if (!port) {
          await sleep(50);
          continue;
        }
        baseUrl = `http://127.0.0.1:${port}`;
      }
      try {
        const res = await fetch(`${baseUrl}/api/health`);
        if (res.ok) {
          healthy = true;
          break;
        }
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    if (healthy) {
      return {
        baseUrl,
        port,
        dataDir,
        output: () => output,
        async stop() {
          if (!exited) {
            child.kill('SIGTERM');
            const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
            await exitPromise;
            clearTimeout(timer);
          }
          rmSync(dataDir, { recursive: true, force: true });
        },
      };
    }
    if (!exited) {
      child.kill('SIGKILL');
      await exitPromise;
    }
    lastError = new Error(`server did not become healthy (exit ${JSON.stringify(exited)}):\n${output}`);
  }
  rmSync(dataDir, { recursive: true, force: true });
  throw lastError;
}

/**
 * A client of the JSON API with a cookie jar of one cookie, as a browser
 * keeps it. Every call answers {status, body, headers}.
 */
export class ApiClient {
  constructor(baseUrl) {
    this.baseUrl = baseUrl;
    this.cookie = '';
  }

  async call(method, path, body) {
    const headers = { Accept: 'application/json' };
    if (this.cookie) headers.Cookie = this.cookie;
    const init = { method, headers };
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const res = await fetch(this.baseUrl + path, init);
    const text = await res.text();
    let parsed = text;
    try {
      parsed = JSON.parse(text);
    } catch {
      // not JSON: keep the text
    }
    return { status: res.status, body: parsed, headers: res.headers };
  }

  get(path) {
    return this.call('GET', path);
  }
  post(path, body) {
    return this.call('POST', path, body);
  }
  put(path, body) {
    return this.call('PUT', path, body);
  }
  delete(path) {
    return this.call('DELETE', path);
  }

  /** Logs in and keeps the session cookie; returns the user record. */
  async login(username, password) {
    const res = await this.post('/api/auth/login', { username, password });
    if (res.status !== 200) throw new Error(`login ${username}: ${res.status} ${JSON.stringify(res.body)}`);
    const setCookie = res.headers.get('set-cookie') || '';
    this.cookie = setCookie.split(';')[0];
    return res.body.data;
  }

  async expectCreated(path, body) {
    const res = await this.post(path, body);
    if (res.status !== 201 && res.status !== 200)
      throw new Error(`POST ${path}: ${res.status} ${JSON.stringify(res.body)}`);
    return res.body.data;
  }

  /** A bank with multiple-choice questions; returns the bank record. */
  async createBank({ code, title = 'Bank Soal', questions = 3 }) {
    const bank = await this.expectCreated('/api/admin/banks', { code, title });
    for (let n = 1; n <= questions; n++) {
      await this.expectCreated(`/api/admin/banks/${bank.id}/questions`, {
        question_text: `Soal nomor ${n}: berapakah ${n} + ${n}?`,
        question_type: 'PG',
        options: JSON.stringify([
          { key: 'A', text: String(n + n) },
          { key: 'B', text: String(n + n + 1) },
          { key: 'C', text: String(n) },
        ]),
        correct_answer: 'A',
        score_weight: 1,
      });
    }
    return bank;
  }

  /** An exam; `start_time`/`end_time` as the admin form sends them (YYYY-MM-DDThh:mm). */
  async createExam(fields) {
    return this.expectCreated('/api/admin/exams', {
      duration_minutes: 60,
      is_active: 1,
      enable_lockdown: 0,
      ...fields,
    });
  }

  async createStudent({ username, full_name, class_name = '', session_group = '', password = STUDENT_PASSWORD }) {
    return this.expectCreated('/api/admin/students', {
      username,
      full_name,
      class_name,
      session_group,
      password_hash: password,
    });
  }
}

/** An API client already logged in as the administrator. */
export async function adminClient(server) {
  const client = new ApiClient(server.baseUrl);
  await client.login('admin', ADMIN_PASSWORD);
  return client;
}

/** A local date-and-minute text (YYYY-MM-DDThh:mm) in the school's zone, shifted by `minutes`. */
export function localMinute(minutes = 0, from = new Date()) {
  const at = new Date(from.getTime() + minutes * 60000);
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat('en-CA', {
      timeZone: TIME_ZONE, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
    }).formatToParts(at).map((p) => [p.type, p.value]),
  );
  return `${parts.year}-${parts.month}-${parts.day}T${parts.hour}:${parts.minute}`;
}

/**
 * Launches Debian's Chromium. Playwright gives every launch a fresh profile
 * folder of its own (its --user-data-dir) and removes it on close, so no test
 * run sees another's cookies or storage. Returns {browser, close}.
 */
export async function launchBrowser() {
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  return {
    browser,
    close: () => browser.close(),
  };
}

/** A new page with the given viewport and the school's time zone. */
export async function newPage(browser, viewport = VIEWPORTS.desktop) {
  const context = await browser.newContext({ viewport, timezoneId: TIME_ZONE, locale: 'id-ID' });
  const page = await context.newPage();
  return { context, page };
}

/** Saves a full-page screenshot as <name>.png in the screenshot folder; returns its path. */
export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  await page.screenshot({ path, fullPage: true });
  return path;
}

/**
 * Records every request a page makes and, once loaded, the bytes that came
 * over the wire (compressed sizes). Call before the first navigation.
 */
export function trackTraffic(page) {
  const requests = [];
  const failures = [];
  page.on('request', (req) => requests.push(req));
  page.on('requestfailed', (req) => failures.push(`${req.url()} (${req.failure()?.errorText})`));
  page.on('response', (res) => {
    if (res.status() >= 400) failures.push(`${res.url()} (${res.status()})`);
  });
  return {
    urls: () => requests.map((r) => r.url()),
    /** Requests that failed or were answered with an error status. */
    failures: () => [...failures],
    async transferredBytes() {
      let total = 0;
      for (const req of requests) {
        const sizes = await req.sizes().catch(() => null);
        if (sizes) total += sizes.responseBodySize + sizes.responseHeadersSize;
      }
      return total;
    },
  };
}

let axeSource = null;

export const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];

/**
 * Runs axe-core (web/node_modules/axe-core, pinned in the lock file) on the
 * page as it is now and answers the violations of the given impacts, each as
 * {id, impact, help, targets}. The rules are those of WCAG 2.0 to 2.2 A and
 * AA and, unless `tags` says otherwise, axe's best practices.
 */
export async function axeViolations(page, { impacts = ['serious', 'critical'], tags = [...WCAG_TAGS, 'best-practice'] } = {}) {
  if (axeSource === null) {
    const { readFileSync } = await import('node:fs');
    axeSource = readFileSync(join(webDir, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
  }
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async (values) => {
    const result = await window.axe.run(document, { runOnly: { type: 'tag', values }, resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(' ')).slice(0, 5),
    }));
  }, tags);
  return violations.filter((v) => impacts.includes(v.impact));
}
