// The attendance overview per region and school as a table with a text
// filter. Takes the overview rows and a container; the administrator's
// regional screen and the officers' portal show it alike.
import { el } from '../dom.js';
import { scrollingTable } from './data-table.js';
import { cellText, formatCount } from './format.js';

const COLUMNS = [
  ['No', 'num'], ['Kabupaten / Kota', ''], ['Sekolah', ''], ['Total Siswa', 'num'], ['Sedang Ujian', 'num'],
  ['Selesai', 'num'], ['Kehadiran', ''], ['Status', ''],
];

/** The distinct region names of the overview, sorted. */
export function regionNames(rows) {
  const names = new Set((Array.isArray(rows) ? rows : []).map((r) => String(r.cabang_name || '').trim()).filter(Boolean));
  return [...names].sort((a, b) => a.localeCompare(b, 'id'));
}

/** "Sedang Ujian" while anyone is active, else "Selesai" when anyone completed, else "Belum Mulai". */
export function schoolStatus(row) {
  if (row.active_students > 0) return 'Sedang Ujian';
  if (row.completed_students > 0) return 'Selesai';
  return 'Belum Mulai';
}

/** Rows whose school or region contains the text, ignoring case. */
export function filterOverview(rows, text) {
  const needle = String(text || '').trim().toLocaleLowerCase('id-ID');
  if (!needle) return rows;
  return rows.filter((r) => `${r.school_name}\n${r.cabang_name}`.toLocaleLowerCase('id-ID').includes(needle));
}

/** The overview's sums: distinct regions and schools, students taking an exam and done. */
export function overviewTotals(rows) {
  const sum = (key) => rows.reduce((total, row) => total + (Number(row[key]) || 0), 0);
  return {
    regions: new Set(rows.map((row) => row.cabang_name)).size,
    schools: new Set(rows.map((row) => `${row.cabang_name}\u0000${row.school_name}`)).size,
    active: sum('active_students'),
    completed: sum('completed_students'),
    students: sum('total_students'),
  };
}

const STATUS_TONES = { 'Sedang Ujian': 'bg-info-soft text-info', Selesai: 'bg-ok-soft text-ok', 'Belum Mulai': 'bg-page text-ink-soft' };

// The attendance rate as a bar, with the students it counts: those taking an
// exam and those done, over all the school's students.
function rateCell(row) {
  const whole = Math.round(Number(row.attendance_rate) || 0);
  const present = (Number(row.active_students) || 0) + (Number(row.completed_students) || 0);
  const cell = el('td');
  const box = el('div', 'flex items-center gap-2');
  const bar = el('div', 'progress w-24');
  bar.setAttribute('role', 'img');
  bar.setAttribute('aria-label', `Kehadiran ${whole}%`);
  const fill = el('span');
  fill.style.width = `${Math.min(100, whole)}%`;
  bar.append(fill);
  box.append(bar, el('span', 'tabular-nums font-semibold', `${whole}%`));
  cell.append(box, el('p', 'mt-0.5 text-xs text-ink-soft tabular-nums', `${formatCount(present)} / ${formatCount(row.total_students)} siswa`));
  return cell;
}

/**
 * @returns {{element: HTMLElement, setRows: (rows: object[], search?: string) => void, showMessage: (text: string, failed?: boolean) => void}}
 */
export function createRegionalOverviewTable({ label = 'Kehadiran per sekolah' } = {}) {
  const { wrap, body, showMessage } = scrollingTable({ label, columns: COLUMNS });


  return {
    element: wrap,
    showMessage,
    setRows(rows, emptyText = 'Belum ada data siswa untuk wilayah ini. Tambahkan siswa di menu Data Siswa & Import.') {
      if (rows.length === 0) {
        showMessage(emptyText);
        return;
      }
      body.replaceChildren(...rows.map((row, i) => {
        const tr = el('tr');
        tr.dataset.school = row.school_name;
        const status = schoolStatus(row);
        const statusCell = el('td');
        statusCell.append(el('span', `badge ${STATUS_TONES[status]}`, status));
        tr.append(
          el('td', 'num', String(i + 1)),
          el('td', '', cellText(row.cabang_name)),
          el('td', 'font-semibold', cellText(row.school_name)),
          el('td', 'num', formatCount(row.total_students)),
          el('td', 'num', formatCount(row.active_students)),
          el('td', 'num', formatCount(row.completed_students)),
          rateCell(row),
          statusCell,
        );
        return tr;
      }));
    },
  };
}
