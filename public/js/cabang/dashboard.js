// Dashboard Wilayah: how far each school of the region is, from the regional
// overview: summary cards, one row per school with a progress bar, a region
// filter (locked to the officer's own region when restricted) and a search.
import { request } from '../api.js';
import { el } from '../dom.js';
import { labelled, selectInput, setOptions } from '../admin/form.js';
import { formatCount } from '../admin/format.js';
import { cell, dataTable, messageRow, refreshedAt, searchBox, summaryCard } from './parts.js';

const ALL_REGIONS = ['', 'Semua Kabupaten / Kota'];
const COLUMNS = [
  ['No', 'num'], ['Kabupaten / Kota'], ['Sekolah'], ['Total Siswa', 'num'], ['Sedang Ujian', 'num'],
  ['Selesai', 'num'], ['Progres Kehadiran'], ['Status'],
];

export function mount(container, { region }) {
  const view = new RegionalDashboard(container, region);
  view.start();
  return { stop: () => view.stop() };
}

/** "Sedang Ujian" while anyone is active, else "Selesai" once anyone finished, else "Belum Mulai". */
export function schoolStatus(row) {
  if (Number(row.active_students) > 0) return { text: 'Sedang Ujian', tone: 'bg-info-soft text-info' };
  if (Number(row.completed_students) > 0) return { text: 'Selesai', tone: 'bg-ok-soft text-ok' };
  return { text: 'Belum Mulai', tone: 'bg-page text-ink-soft' };
}

class RegionalDashboard {
  constructor(container, region) {
    this.container = container;
    this.region = region;
    this.rows = [];
    this.abort = null;
  }

  start() {
    this.render();
    this.load();
  }

  stop() {
    if (this.abort) this.abort.abort();
  }

  render() {
    this.cards = {
      regions: summaryCard({ label: this.region ? 'Wilayah Tugas' : 'Kabupaten / Kota', iconName: 'fa-map-location-dot' }),
      schools: summaryCard({ label: 'Sekolah', iconName: 'fa-school', tone: 'bg-warn-soft text-warn' }),
      active: summaryCard({ label: 'Sedang Ujian', iconName: 'fa-pen-to-square', tone: 'bg-info-soft text-info' }),
      completed: summaryCard({ label: 'Selesai Ujian', iconName: 'fa-circle-check', tone: 'bg-ok-soft text-ok' }),
    };
    const cards = el('div', 'mb-4 grid gap-3 sm:grid-cols-2 xl:grid-cols-4');
    cards.append(...Object.values(this.cards).map((c) => c.card));

    const initial = this.region ? [[this.region, this.region]] : [ALL_REGIONS];
    this.regionFilter = selectInput({ name: 'cabang', options: initial, value: initial[0][0] });
    // A restricted officer sees the filter, fixed to the own region.
    this.regionFilter.disabled = Boolean(this.region);
    this.regionFilter.addEventListener('change', () => this.load());
    this.search = searchBox('Cari sekolah atau wilayah', 'Nama sekolah atau kabupaten/kota…', () => this.draw());
    const tools = el('div', 'card mb-4 grid gap-3 p-4 sm:grid-cols-2');
    tools.append(labelled('Kabupaten / Kota', this.regionFilter), this.search.field);

    this.status = el('p', 'mb-2 text-sm text-ink-soft');
    this.status.setAttribute('role', 'status');
    this.table = dataTable('Kehadiran per sekolah', COLUMNS);
    this.container.append(cards, tools, this.status, this.table.wrap);
  }

  async load() {
    if (this.abort) this.abort.abort();
    this.abort = new AbortController();
    messageRow(this.table.body, this.table.columnCount, 'Memuat data wilayah…');
    const chosen = this.region || this.regionFilter.value;
    try {
      const data = await request('/api/admin/monitoring/regional', {
        query: { cabang: chosen },
        signal: this.abort.signal,
        fallback: 'Gagal memuat data monitoring wilayah',
      });
      let rows = data || [];
      if (this.region) {
        const own = this.region.toLowerCase();
        rows = rows.filter((row) => String(row.cabang_name ?? '').toLowerCase() === own);
      } else if (!chosen) {
        this.fillRegions(rows);
      }
      this.rows = rows;
      this.status.textContent = refreshedAt();
      this.draw();
    } catch (error) {
      if (error.name === 'AbortError') return;
      this.rows = [];
      this.fillCards([]);
      this.status.textContent = '';
      messageRow(this.table.body, this.table.columnCount, error.message, 'text-danger');
    }
  }

  // The unrestricted officer chooses among the regions the overview found.
  fillRegions(rows) {
    const names = [...new Set(rows.map((row) => row.cabang_name))].sort((a, b) => a.localeCompare(b, 'id'));
    setOptions(this.regionFilter, [ALL_REGIONS, ...names.map((name) => [name, name])]);
  }

  fillCards(rows) {
    const schools = new Set(rows.map((row) => `${row.cabang_name}\u0000${row.school_name}`));
    const regions = new Set(rows.map((row) => row.cabang_name));
    const sum = (key) => rows.reduce((total, row) => total + (Number(row[key]) || 0), 0);
    if (this.region) {
      this.cards.regions.value.textContent = this.region;
      this.cards.regions.detail.textContent = '';
    } else {
      this.cards.regions.value.textContent = formatCount(regions.size);
      this.cards.regions.detail.textContent = 'wilayah dengan siswa';
    }
    this.cards.schools.value.textContent = formatCount(schools.size);
    this.cards.active.value.textContent = formatCount(sum('active_students'));
    this.cards.completed.value.textContent = formatCount(sum('completed_students'));
    this.cards.completed.detail.textContent = `dari ${formatCount(sum('total_students'))} siswa`;
  }

  draw() {
    const needle = this.search.input.value.trim().toLowerCase();
    const shown = needle
      ? this.rows.filter((row) => `${row.school_name} ${row.cabang_name}`.toLowerCase().includes(needle))
      : this.rows;
    this.fillCards(this.rows);
    if (!shown.length) {
      const text = this.rows.length
        ? 'Tidak ada sekolah yang cocok dengan pencarian. Ubah kata kunci pencarian.'
        : 'Belum ada data siswa di wilayah ini.';
      messageRow(this.table.body, this.table.columnCount, text);
      return;
    }
    this.table.body.replaceChildren(...shown.map((row, index) => schoolRow(row, index)));
  }
}

function schoolRow(row, index) {
  const tr = el('tr');
  const total = Number(row.total_students) || 0;
  const present = (Number(row.active_students) || 0) + (Number(row.completed_students) || 0);
  const rate = Math.round(Number(row.attendance_rate) || 0);
  const progress = el('td', 'min-w-48');
  const line = el('div', 'flex items-center gap-2');
  const bar = el('div', 'progress flex-1');
  bar.setAttribute('role', 'progressbar');
  bar.setAttribute('aria-valuemin', '0');
  bar.setAttribute('aria-valuemax', '100');
  bar.setAttribute('aria-valuenow', String(rate));
  bar.setAttribute('aria-label', `Kehadiran ${row.school_name}`);
  const fill = el('span');
  fill.style.width = `${Math.min(100, Math.max(0, rate))}%`;
  bar.append(fill);
  line.append(bar, el('span', 'w-12 text-right text-xs font-semibold tabular-nums', `${rate}%`));
  progress.append(line, el('p', 'mt-0.5 text-xs text-ink-soft', `${formatCount(present)} / ${formatCount(total)} siswa`));
  const { text, tone } = schoolStatus(row);
  const statusCell = el('td');
  statusCell.append(el('span', `badge ${tone}`, text));
  tr.append(
    cell(index + 1, 'num'),
    cell(row.cabang_name),
    cell(row.school_name),
    cell(formatCount(row.total_students), 'num'),
    cell(formatCount(row.active_students), 'num'),
    cell(formatCount(row.completed_students), 'num'),
    progress,
    statusCell,
  );
  return tr;
}
