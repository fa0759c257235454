// The built assets as the server serves them: the stylesheet holds the
// classes the Word import writes into question HTML, and every file the
// stylesheets point at is really embedded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { existsSync } from 'node:fs';
import { serverBinary, startServer } from './harness.mjs';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const skip = existsSync(serverBinary) ? false : `server ${serverBinary} belum dibangun`;

let server;
before(async () => {
  if (!skip) server = await startServer();
});
after(async () => {
  if (server) await server.stop();
});

async function fetchText(path) {
  const res = await fetch(server.baseUrl + path);
  assert.equal(res.status, 200, `${path} answers ${res.status}`);
  return { text: await res.text(), type: res.headers.get('content-type') };
}

// Every class name inside class="..." of the Word reader's sources.
function importedHtmlClasses() {
  const dir = join(repoRoot, 'src', 'docxparser');
  const names = new Set();
  for (const file of readdirSync(dir).filter((f) => f.endsWith('.cpp') || f.endsWith('.hpp'))) {
    const source = readFileSync(join(dir, file), 'utf8');
    for (const match of source.matchAll(/class=\\"([^"\\]*)/g)) {
      for (const name of match[1].split(/\s+/)) if (name) names.add(name);
    }
  }
  return [...names];
}

const cssEscape = (name) => name.replace(/[:./\[\]]/g, (c) => `\\${c}`);

test('the stylesheet styles every class the Word import writes', { skip }, async () => {
  const classes = importedHtmlClasses();
  assert.ok(classes.includes('max-h-72') && classes.includes('border-collapse'), 'the import sources were read');
  const { text: css, type } = await fetchText('/css/app.css');
  assert.match(type, /^text\/css/);
  const missing = classes.filter((name) => !css.includes(`.${cssEscape(name)}`));
  assert.deepEqual(missing, [], 'classes without a rule in /css/app.css');
});

test('the design tokens that settings.js sets exist in the stylesheet', { skip }, async () => {
  const { text: css } = await fetchText('/css/app.css');
  for (const token of ['--color-header:', '--color-header-ink:', '--color-footer:', '--color-footer-ink:', '--color-brand-600:', '--radius-card:'])
    assert.ok(css.includes(token), `${token} missing`);
});

test('every font the stylesheets name is served, Arabic faces only for Arabic script', { skip }, async () => {
  const { text: css } = await fetchText('/css/app.css');
  const faces = [...css.matchAll(/@font-face\{([^}]*)\}/g)].map((m) => m[1]);
  assert.ok(faces.length >= 4, 'font faces present');
  for (const face of faces) {
    const url = face.match(/url\(([^)]+)\)/)[1];
    const res = await fetch(server.baseUrl + url);
    assert.equal(res.status, 200, `${url}`);
    assert.equal(res.headers.get('content-type'), 'font/woff2', url);
    if (/Amiri|Naskh/.test(face)) {
      const range = face.match(/unicode-range:([^;}]*)/)[1];
      assert.ok(!/U\+0000-00FF/.test(range) && /U\+0600-06FF/.test(range), `Arabic face with a non-Arabic range: ${range}`);
    }
  }
  const { text: icons } = await fetchText('/css/fontawesome.css');
  const iconFonts = [...new Set([...icons.matchAll(/url\(\.\.\/webfonts\/([^)]+)\)/g)].map((m) => m[1]))];
  assert.ok(iconFonts.includes('fa-solid-900.woff2'));
  for (const file of iconFonts) {
    const res = await fetch(`${server.baseUrl}/webfonts/${file}`);
    assert.equal(res.status, 200, `/webfonts/${file}`);
  }
});

test('the browser libraries are served as scripts', { skip }, async () => {
  for (const path of ['/js/vendor/purify.es.mjs', '/js/vendor/qrcode.mjs', '/js/vendor/chart.umd.min.js']) {
    const { text, type } = await fetchText(path);
    assert.match(type, /javascript/, path);
    assert.ok(text.length > 1000, path);
    assert.ok(!text.includes('sourceMappingURL'), `${path} points at a source map that is not shipped`);
  }
});

test("the icon font's stylesheet leaves the generic .sr-only to Tailwind's layered utilities", { skip }, async () => {
  const { text: icons } = await fetchText('/css/fontawesome.css');
  assert.ok(icons.includes('.fa-sr-only'), 'the icon font keeps its own class');
  assert.doesNotMatch(icons, /(^|[,}])\.sr-only[,{:]/, 'an unlayered .sr-only would outrank focus:not-sr-only');
  const { text: css } = await fetchText('/css/app.css');
  assert.ok(css.includes('.sr-only{') && css.includes('focus\\:not-sr-only'), 'Tailwind provides both');
});
