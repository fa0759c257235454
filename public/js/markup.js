// The light markup question authors may write, turned into HTML. The result
// is not safe yet: rich.js sanitises it before it reaches the page.

const BLOCK_ELEMENT = /<\s*(p|div|table|thead|tbody|tr|td|th|ul|ol|li|blockquote|h[1-6]|pre|hr)\b/i;

function escapeAttribute(text) {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// The authors' forms: ![alt](url) for a picture, **bold**, *italic*; line
// breaks become <br> unless the text is already made of block elements.
export function markupToHTML(text) {
  let html = String(text ?? '');
  html = html.replace(/!\[([^\]]*)\]\(([^)\s]+)\)/g,
    (_, alt, url) => `<img src="${escapeAttribute(url)}" alt="${escapeAttribute(alt)}">`);
  html = html.replace(/\*\*(?=\S)([\s\S]*?\S)\*\*/g, '<strong>$1</strong>');
  // A star inside a word or a number (2*3) is a sign, not emphasis.
  html = html.replace(/(^|[^*\p{L}\p{N}])\*(?=\S)([^*\n]*?\S)\*(?![*\p{L}\p{N}])/gu, '$1<em>$2</em>');
  if (!BLOCK_ELEMENT.test(html)) html = html.replace(/\r\n|\r|\n/g, '<br>');
  return html;
}
