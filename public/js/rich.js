// Rich content from the question banks (question and option texts): the
// authors' light markup turned into HTML, then cleaned by DOMPurify before it
// reaches the page. Everything else on the pages is set with textContent.
import DOMPurify from './vendor/purify.es.mjs';
import { markupToHTML } from './markup.js';

const ARABIC = /[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]/;

// Links and pictures may only point at this server (or be inline data):
// exam rooms are often offline, and a question must not call another host.
function isLocalURL(value) {
  const text = String(value || '').trim();
  if (text === '') return true;
  if (/^data:image\//i.test(text)) return true;
  try {
    const url = new URL(text, window.location.href);
    return url.origin === window.location.origin && (url.protocol === 'http:' || url.protocol === 'https:');
  } catch {
    return false;
  }
}

let hooksInstalled = false;
function installHooks() {
  if (hooksInstalled) return;
  hooksInstalled = true;
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    for (const name of ['src', 'href', 'xlink:href', 'srcset', 'poster', 'background']) {
      if (node.hasAttribute && node.hasAttribute(name) && (name === 'srcset' || !isLocalURL(node.getAttribute(name)))) {
        node.removeAttribute(name);
      }
    }
    if (node.tagName === 'A') {
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener');
    }
  });
}

export function sanitize(html) {
  installHooks();
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ['script', 'style', 'iframe', 'object', 'embed', 'form', 'input', 'button', 'textarea', 'select', 'link', 'meta', 'base'],
    ALLOW_DATA_ATTR: false,
  });
}

export function hasArabic(text) {
  return ARABIC.test(String(text ?? ''));
}

// Letters of the right-to-left scripts; every other letter is left-to-right.
const RTL_LETTER = /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}]/u;
const LETTER = /\p{L}/u;
const LATIN_LETTER = /\p{Script=Latin}/u;

// The base direction of a text as dir="auto" finds it: that of its first
// letter (a strong character), left-to-right when it has none.
export function textDirection(text) {
  for (const char of String(text ?? '')) {
    if (LETTER.test(char)) return RTL_LETTER.test(char) ? 'rtl' : 'ltr';
  }
  return 'ltr';
}

// An Arabic run: Arabic letters with their vowel marks, and the spaces and
// Arabic punctuation between and after them.
const ARABIC_RUN = /\p{Script=Arabic}[\p{Script=Arabic}\p{M}\u060C\u061B\u061F\u06D4\u200C\u200D \u00A0]*/gu;
const TEXT_BLOCKS = 'p, li, blockquote, h1, h2, h3, h4, h5, h6, td, th, dd, dt';

// Each Arabic run inside mixed text goes into <bdi lang="ar">: it keeps its
// own right-to-left order whatever surrounds it, and is read as Arabic.
function isolateArabicRuns(element) {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  const nodes = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (hasArabic(node.nodeValue) && !node.parentElement.closest('bdi')) nodes.push(node);
  }
  for (const node of nodes) {
    const text = node.nodeValue;
    const parts = document.createDocumentFragment();
    let at = 0;
    for (const match of text.matchAll(ARABIC_RUN)) {
      const run = match[0].replace(/[ \u00A0\u200C\u200D]+$/u, '');
      if (match.index > at) parts.append(text.slice(at, match.index));
      const bdi = document.createElement('bdi');
      bdi.lang = 'ar';
      bdi.className = 'rich-ar';
      bdi.textContent = run;
      parts.append(bdi);
      at = match.index + run.length;
    }
    if (at < text.length) parts.append(text.slice(at));
    node.replaceWith(parts);
  }
}

// Puts rich content into an element: marked up and sanitised. The direction
// follows the text: every text block takes its base direction from its first
// letter (dir="auto"), so a question that starts in
// Indonesian reads left-to-right and one in Arabic right-to-left; Arabic
// words inside Latin text are isolated in <bdi>. The font stack gives the
// Arabic faces only the Arabic characters (their unicode-range).
export function renderRich(element, text) {
  element.innerHTML = sanitize(markupToHTML(text));
  const shown = element.textContent;
  const direction = textDirection(shown);
  element.setAttribute('dir', 'auto');
  element.classList.toggle('rich-rtl', direction === 'rtl');
  element.classList.remove('rich-arabic');
  element.removeAttribute('lang');
  if (hasArabic(shown)) {
    if ([...shown].some((char) => LATIN_LETTER.test(char))) isolateArabicRuns(element);
    else element.lang = 'ar';
  }
  for (const block of element.querySelectorAll(TEXT_BLOCKS)) {
    if (!block.hasAttribute('dir')) block.setAttribute('dir', 'auto');
  }
  return element;
}
