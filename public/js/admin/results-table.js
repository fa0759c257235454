// The result list as a paged table: one row per completed session with the
// score and the verdict, and a button that opens the answer sheet. It knows
// nothing of the screen around it: it takes rows and calls back.
import { el, icon } from '../dom.js';
import { cellText, formatCount } from './format.js';
import { scrollingTable } from './data-table.js';
import { button } from './form.js';

const PAGE_SIZE = 50;
const COLUMNS = [
  ['No', 'num'], ['Username', ''], ['Nama Lengkap', ''], ['Kelas', ''], ['Ujian', ''], ['Lama Pengerjaan', ''],
  ['Benar', 'num'], ['Salah', 'num'], ['Nilai', 'num'], ['Status', ''], ['Aksi', ''],
];

/** 83.333 → "83.3": the final score with one decimal. */
export function formatPercent(value) {
  const number = Number(value);
  return (Number.isFinite(number) ? number : 0).toFixed(1);
}

export function verdictBadge(passed) {
  const badge = el('span', `badge ${passed ? 'bg-ok-soft text-ok' : 'bg-danger-soft text-danger'}`);
  badge.append(icon(passed ? 'fa-circle-check' : 'fa-circle-xmark'), el('span', '', passed ? 'LULUS' : 'BELUM LULUS'));
  return badge;
}

// Long exam titles are cut in the cell and shown whole on hover.
function examCell(title) {
  const cell = el('td', 'max-w-[14rem] truncate', cellText(title));
  cell.title = cellText(title);
  return cell;
}

/**
 * @param {{onOpenSheet?: (row: object) => void, label?: string, emptyText?: string}} options
 *   Without onOpenSheet the action column is left out.
 * @returns {{element: HTMLElement, setRows: (rows: object[]) => void, showMessage: (text: string, failed?: boolean) => void}}
 */
export function createResultsTable({ onOpenSheet, label = 'Daftar hasil ujian', emptyText = 'Belum ada hasil nilai ujian.' } = {}) {
  const columns = onOpenSheet ? COLUMNS : COLUMNS.slice(0, -1);
  const element = el('div', 'results-table');
  const summary = el('p', 'mb-2 text-sm text-ink-soft');
  summary.setAttribute('role', 'status');
  const table = scrollingTable({ label, columns });
  const { wrap, body } = table;
  const pager = el('div', 'mt-3 flex flex-wrap items-center justify-between gap-2 text-sm');
  element.append(summary, wrap, pager);

  let rows = [];
  let page = 0;
  const pageCount = () => Math.max(1, Math.ceil(rows.length / PAGE_SIZE));

  function row(result, number) {
    const tr = el('tr');
    tr.dataset.sessionId = String(result.session_id);
    tr.append(
      el('td', 'num', String(number)),
      el('td', 'font-mono', result.username),
      el('td', 'font-semibold', cellText(result.full_name)),
      el('td', '', cellText(result.class_name)),
      examCell(result.exam_title),
      el('td', '', cellText(result.duration_spent)),
      el('td', 'num', formatCount(result.correct_count)),
      el('td', 'num', formatCount(result.incorrect_count)),
      el('td', 'num font-bold', formatPercent(result.percentage)),
    );
    const verdict = el('td');
    verdict.append(verdictBadge(result.passed === 1));
    tr.append(verdict);
    if (onOpenSheet) {
      const open = el('button', 'icon-button');
      open.type = 'button';
      open.setAttribute('aria-label', `Lembar jawaban ${result.username}`);
      open.title = 'Lihat lembar jawaban';
      open.append(icon('fa-file-lines'));
      open.addEventListener('click', () => onOpenSheet(result));
      const cell = el('td');
      cell.append(open);
      tr.append(cell);
    }
    return tr;
  }

  function renderPager() {
    if (rows.length <= PAGE_SIZE) {
      pager.replaceChildren();
      return;
    }
    const prev = button('Sebelumnya', { iconName: 'fa-chevron-left' });
    prev.disabled = page === 0;
    prev.addEventListener('click', () => goTo(page - 1));
    const next = button('Berikutnya', { iconName: 'fa-chevron-right' });
    next.disabled = page >= pageCount() - 1;
    next.addEventListener('click', () => goTo(page + 1));
    const nav = el('div', 'flex gap-2');
    nav.append(prev, next);
    pager.replaceChildren(el('span', 'text-ink-soft', `Halaman ${formatCount(page + 1)} dari ${formatCount(pageCount())}`), nav);
  }

  function renderPage() {
    if (rows.length === 0) {
      showMessage(emptyText);
      return;
    }
    const from = page * PAGE_SIZE;
    const to = Math.min(from + PAGE_SIZE, rows.length);
    body.replaceChildren(...rows.slice(from, to).map((result, i) => row(result, from + i + 1)));
    summary.textContent = `Menampilkan ${formatCount(from + 1)}–${formatCount(to)} dari ${formatCount(rows.length)} hasil`;
    renderPager();
  }

  function goTo(target) {
    page = Math.max(0, Math.min(target, pageCount() - 1));
    renderPage();
  }

  function showMessage(text, failed = false) {
    table.showMessage(text, failed);
    summary.textContent = '';
    pager.replaceChildren();
  }

  return {
    element,
    setRows(list) {
      rows = Array.isArray(list) ? list : [];
      page = 0;
      renderPage();
    },
    showMessage,
  };
}
