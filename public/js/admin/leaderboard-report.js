// The printed leaderboard: a report page with the heading, the exam and the
// region, the print date, four summary boxes and the school and region
// rankings. The same node is the on-screen preview and the printout.
import { el } from '../dom.js';
import { cellText } from './format.js';
import { TABS, leaderboardSummary } from './leaderboard-view.js';

export const REPORT_TITLE = 'Laporan Resmi Pemeringkatan & Leaderboard Asesmen';

function printedDate(now) {
  return now.toLocaleString('id-ID', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit' });
}

function reportTable(tab, items) {
  const table = el('table', 'report-table');
  const headRow = el('tr');
  for (const [name] of tab.columns) headRow.append(el('th', '', name));
  const head = el('thead');
  head.append(headRow);
  const body = el('tbody');
  for (const item of items) {
    const tr = el('tr');
    for (const [, cls, value] of tab.columns) {
      const shown = value(item);
      tr.append(el('td', cls.includes('num') ? 'num' : '', shown instanceof Node ? shown.textContent : cellText(shown)));
    }
    body.append(tr);
  }
  if (items.length === 0) {
    const tr = el('tr');
    const cell = el('td', '', 'Belum ada data.');
    cell.colSpan = tab.columns.length;
    tr.append(cell);
    body.append(tr);
  }
  table.append(head, body);
  return table;
}

/**
 * @param {object} data  LeaderboardResponse
 * @param {{now?: Date}} options
 */
export function leaderboardReport(data, { now = new Date() } = {}) {
  const sheets = el('div', 'print-sheets');
  const page = el('div', 'print-page report-page');
  const head = el('header', 'report-head');
  head.append(el('h2', 'report-title', REPORT_TITLE));
  const meta = el('dl', 'report-meta');
  const region = (data.cabang || '').trim();
  for (const [label, value] of [
    // The exam the server actually ranked (for "all" it picks one).
    ['Jadwal Ujian', (data.exam_title || '').trim() || 'Seluruh Jadwal Ujian'],
    ['Wilayah', region || 'Seluruh Jawa Tengah'],
    ['Tanggal Cetak', printedDate(now)],
  ]) meta.append(el('dt', '', label), el('dd', '', value));
  head.append(meta);

  const boxes = el('div', 'report-boxes');
  for (const figure of leaderboardSummary(data).slice(0, 4)) {
    const box = el('div', 'report-box');
    box.dataset.summary = figure.key;
    box.append(el('p', 'report-box-label', figure.label), el('p', 'report-box-value', figure.value));
    if (figure.detail) box.append(el('p', 'report-box-detail', figure.detail));
    boxes.append(box);
  }
  const [schools, regions] = TABS;
  page.append(
    head,
    boxes,
    el('h3', 'report-section', 'Peringkat Sekolah'),
    reportTable(schools, schools.list(data)),
    el('h3', 'report-section', 'Peringkat Kabupaten / Wilayah'),
    reportTable(regions, regions.list(data)),
  );
  sheets.append(page);
  return sheets;
}
