// Browser printing of a prepared document: the document's nodes go into a
// print area that the print stylesheet shows alone (A4, 15 mm margins), the
// print dialog opens, and the area is emptied afterwards.
import { el } from '../dom.js';

export function printDocument(documentNode) {
  let area = document.getElementById('print-area');
  if (!area) {
    area = el('div', 'print-area');
    area.id = 'print-area';
    document.body.append(area);
  }
  area.replaceChildren(documentNode.cloneNode(true));
  const clear = () => {
    area.replaceChildren();
    window.removeEventListener('afterprint', clear);
  };
  window.addEventListener('afterprint', clear);
  window.print();
}
