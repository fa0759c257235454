// Elements built with DOM calls: text always goes in as textContent, so
// nothing a user or the database wrote is ever read as markup here.

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = text;
  return node;
}

// A Font Awesome icon, hidden from screen readers: its meaning is always
// carried by a visible label or an aria-label next to it.
export function icon(name) {
  const i = el('i', `fa-solid ${name}`);
  i.setAttribute('aria-hidden', 'true');
  return i;
}
