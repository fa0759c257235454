// A table in its own scrolling card: the header stays in view, a wide table
// scrolls sideways inside the card on a phone instead of widening the page,
// and the card takes the focus so a keyboard can scroll it too.
import { el } from '../dom.js';

/**
 * @param {{label: string, columns: Array<[string, string?]>, className?: string}} options
 *   columns: [heading, class of the heading cell ('num' for numbers)]
 * @returns {{wrap: HTMLElement, body: HTMLTableSectionElement, columnCount: number,
 *            showMessage: (text: string, failed?: boolean) => void}}
 */
export function scrollingTable({ label, columns, className = 'max-h-[65vh]' }) {
  const wrap = el('div', `data-table-wrap ${className}`);
  wrap.tabIndex = 0;
  wrap.setAttribute('role', 'region');
  wrap.setAttribute('aria-label', label);
  const table = el('table', 'data-table');
  const headRow = el('tr');
  headRow.append(...columns.map(([name, cls]) => {
    const th = el('th', cls || '', name);
    th.scope = 'col';
    return th;
  }));
  const head = el('thead');
  head.append(headRow);
  const body = el('tbody');
  table.append(head, body);
  wrap.append(table);

  /** One full-width row with a sentence instead of data: loading, empty or failed. */
  function showMessage(text, failed = false) {
    const tr = el('tr');
    const cell = el('td', `py-10 text-center whitespace-normal ${failed ? 'text-danger font-semibold' : 'text-ink-soft'}`, text);
    cell.colSpan = columns.length;
    tr.append(cell);
    body.replaceChildren(tr);
  }

  return { wrap, body, columnCount: columns.length, showMessage };
}
