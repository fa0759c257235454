// Builds the web assets that the server embeds next to public/:
//   css/app.css          one minified stylesheet (Tailwind + design tokens + @font-face rules)
//   css/fontawesome.css  the icon font's stylesheet, webfonts/ its fonts
//   fonts/               the woff2 files of the interface, code and Arabic fonts
//   js/vendor/           browser builds of DOMPurify, qrcode-generator and Chart.js
//
// Usage: node build.mjs [--out DIR]   (default ../build/web-assets)
// Installs the pinned packages first (npm ci) when node_modules is missing or
// was installed from another lock file. Uses only Node's own modules, so it can
// run before anything is installed.
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = dirname(fileURLToPath(import.meta.url));
const modules = join(webDir, 'node_modules');

function parseOutDir(argv) {
  const at = argv.indexOf('--out');
  if (at >= 0 && argv[at + 1]) return resolve(argv[at + 1]);
  return resolve(webDir, '..', 'build', 'web-assets');
}

function run(command, args, { quiet = false } = {}) {
  const result = spawnSync(command, args, { stdio: quiet ? 'pipe' : 'inherit', cwd: webDir, encoding: 'utf8' });
  if (result.error) throw result.error;
  if (result.status !== 0) {
    if (quiet) process.stderr.write(result.stdout + result.stderr);
    throw new Error(`${command} ${args.join(' ')} ended with status ${result.status}`);
  }
}

// npm ci wipes node_modules and takes half a minute, so it runs only when the
// lock file differs from the one the current node_modules came from.
export function ensureInstalled() {
  const lock = readFileSync(join(webDir, 'package-lock.json'), 'utf8');
  const marker = join(modules, '.taruvo-installed-lock.json');
  if (existsSync(marker) && readFileSync(marker, 'utf8') === lock) return false;
  console.log('web: npm ci (node_modules missing or installed from another lock file)');
  run('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error']);
  writeFileSync(marker, lock);
  return true;
}

// Font faces: which files of each @fontsource package the pages may use.
// Latin subsets cover Indonesian; the Arabic fonts bring only their Arabic
// subset, whose unicode-range keeps a page without Arabic from fetching them.
const fontFaces = [
  { pkg: 'plus-jakarta-sans', family: 'Plus Jakarta Sans', subsets: ['latin', 'latin-ext'],
    styles: [[400, 'normal'], [500, 'normal'], [600, 'normal'], [700, 'normal'], [800, 'normal'], [400, 'italic']] },
  { pkg: 'jetbrains-mono', family: 'JetBrains Mono', subsets: ['latin'], styles: [[400, 'normal'], [700, 'normal']] },
  { pkg: 'amiri', family: 'Amiri', subsets: ['arabic'], styles: [[400, 'normal'], [700, 'normal']] },
  { pkg: 'noto-naskh-arabic', family: 'Noto Naskh Arabic', subsets: ['arabic'], styles: [[400, 'normal'], [700, 'normal']] },
];

// The unicode-range of a subset, read from the package's own list so it stays
// what the font's makers published.
function unicodeRange(pkg, subset) {
  const ranges = JSON.parse(readFileSync(join(modules, '@fontsource', pkg, 'unicode.json'), 'utf8'));
  if (!ranges[subset]) throw new Error(`@fontsource/${pkg} has no subset ${subset}`);
  return ranges[subset];
}

function buildFonts(outDir) {
  const fontsOut = join(outDir, 'fonts');
  mkdirSync(fontsOut, { recursive: true });
  const rules = [];
  for (const face of fontFaces) {
    for (const [weight, style] of face.styles) {
      for (const subset of face.subsets) {
        const file = `${face.pkg}-${subset}-${weight}-${style}.woff2`;
        copyFileSync(join(modules, '@fontsource', face.pkg, 'files', file), join(fontsOut, file));
        rules.push(
          `@font-face{font-family:'${face.family}';font-style:${style};font-weight:${weight};font-display:swap;` +
            `src:url(/fonts/${file}) format('woff2');unicode-range:${unicodeRange(face.pkg, subset)}}`,
        );
      }
    }
  }
  return rules.join('\n') + '\n';
}

function buildStylesheet(outDir, fontRules) {
  const cssOut = join(outDir, 'css');
  mkdirSync(cssOut, { recursive: true });
  const compiled = join(cssOut, 'app.tailwind.css');
  run(process.execPath, [join(modules, '@tailwindcss', 'cli', 'dist', 'index.mjs'),
    '-i', join(webDir, 'src', 'app.css'), '-o', compiled, '--minify'], { quiet: true });
  writeFileSync(join(cssOut, 'app.css'), fontRules + readFileSync(compiled, 'utf8'));
  rmSync(compiled);
}

// Font Awesome also defines the generic .sr-only and .sr-only-focusable,
// outside any cascade layer, so they would outrank Tailwind's layered
// utilities: a skip link's focus:not-sr-only would stay a 1x1 px box. The
// icon font keeps its own .fa-sr-only; the generic names are Tailwind's.
export function withoutGenericScreenReaderClasses(css) {
  const generic = ',.sr-only,.sr-only-focusable:not(:focus){';
  if (!css.includes(generic)) throw new Error('the Font Awesome stylesheet no longer has the expected .sr-only rule');
  return css.replace(generic, '{');
}

function buildIconFont(outDir) {
  const fa = join(modules, '@fortawesome', 'fontawesome-free');
  mkdirSync(join(outDir, 'webfonts'), { recursive: true });
  // The stylesheet lists a TrueType fallback after each woff2; every browser
  // the pages support takes the woff2, so only those are shipped.
  for (const file of readdirSync(join(fa, 'webfonts')).filter((f) => f.endsWith('.woff2')))
    copyFileSync(join(fa, 'webfonts', file), join(outDir, 'webfonts', file));
  const css = withoutGenericScreenReaderClasses(
    readFileSync(join(fa, 'css', 'all.min.css'), 'utf8').replace(/,url\([^)]*\.ttf\) format\("truetype"\)/g, ''));
  writeFileSync(join(outDir, 'css', 'fontawesome.css'), css);
}

function copyLibraries(outDir) {
  const vendor = join(outDir, 'js', 'vendor');
  mkdirSync(vendor, { recursive: true });
  const libraries = [
    ['dompurify/dist/purify.es.mjs', 'purify.es.mjs'],
    ['dompurify/dist/purify.min.js', 'purify.min.js'],
    ['qrcode-generator/dist/qrcode.mjs', 'qrcode.mjs'],
    ['qrcode-generator/dist/qrcode.js', 'qrcode.js'],
    ['chart.js/dist/chart.umd.min.js', 'chart.umd.min.js'],
  ];
  for (const [from, to] of libraries) {
    // Source-map comments would make the browser ask for files we do not ship.
    const text = readFileSync(join(modules, from), 'utf8').replace(/\n\/\/# sourceMappingURL=\S+\s*$/, '\n');
    writeFileSync(join(vendor, to), text);
  }
}

function main() {
  const outDir = parseOutDir(process.argv);
  ensureInstalled();
  rmSync(`${outDir}.stamp`, { force: true });
  rmSync(outDir, { recursive: true, force: true });
  mkdirSync(outDir, { recursive: true });
  buildStylesheet(outDir, buildFonts(outDir));
  buildIconFont(outDir);
  copyLibraries(outDir);
  // The stamp that the build system watches, beside the folder (everything in
  // the folder is embedded); written last, so a failed build runs again.
  writeFileSync(`${outDir}.stamp`, new Date().toISOString() + '\n');
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    main();
  } catch (error) {
    console.error(`web build failed: ${error.message}`);
    process.exit(1);
  }
}
