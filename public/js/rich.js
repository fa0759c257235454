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

// Puts rich content into an element: marked up, sanitised, and right-to-left
// when it holds Arabic script.
export function renderRich(element, text) {
  element.innerHTML = sanitize(markupToHTML(text));
  if (hasArabic(text)) {
    element.setAttribute('dir', 'rtl');
    element.classList.add('rich-arabic');
  } else {
    element.removeAttribute('dir');
    element.classList.remove('rich-arabic');
  }
  return element;
}
