// Dashboard Wilayah: how far each school of the region is, from the regional
// overview: summary cards, one row per school with its attendance bar, a
// region filter (fixed to the officer's own region when restricted) and a
// search that filters the table in the page.
import { request } from '../api.js';
import { el } from '../dom.js';
import { labelled, selectInput, setOptions } from '../admin/form.js';
import { formatCount } from '../admin/format.js';
import { createRegionalOverviewTable, filterOverview, overviewTotals, regionNames } from '../admin/regional-overview.js';
import { summaryCard } from '../admin/summary-card.js';
import { refreshedAt, searchBox } from './parts.js';

const ALL_REGIONS = ['', 'Semua Kabupaten / Kota'];

export function mount(container, { region }) {
  const view = new RegionalDashboard(container, region);
  view.start();
  return { stop: () => view.stop() };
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
    const cards = el('div', 'mb-4 grid grid-cols-2 gap-3 xl:grid-cols-4');
    cards.append(...Object.values(this.cards).map((c) => c.card));
    // The region's name needs the whole width of a phone to be read.
    if (this.region) this.cards.regions.card.classList.add('col-span-2', 'xl:col-span-1');

    const initial = this.region ? [this.region, this.region] : ALL_REGIONS;
    this.regionFilter = selectInput({ name: 'cabang', options: [initial], value: initial[0] });
    // A restricted officer sees the filter, fixed to the own region.
    this.regionFilter.disabled = Boolean(this.region);
    this.regionFilter.addEventListener('change', () => this.load());
    this.search = searchBox('Cari sekolah atau wilayah', 'Nama sekolah atau kabupaten/kota…', () => this.draw());
    const tools = el('div', 'card mb-4 grid gap-3 p-4 sm:grid-cols-2');
    tools.append(labelled('Kabupaten / Kota', this.regionFilter), this.search.field);

    this.status = el('p', 'mb-2 text-sm text-ink-soft');
    this.status.setAttribute('role', 'status');
    this.table = createRegionalOverviewTable();
    this.container.append(cards, tools, this.status, this.table.element);
  }

  async load() {
    if (this.abort) this.abort.abort();
    this.abort = new AbortController();
    this.table.showMessage('Memuat data wilayah…');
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
        setOptions(this.regionFilter, [ALL_REGIONS, ...regionNames(rows)]);
      }
      this.rows = rows;
      this.status.textContent = refreshedAt();
      this.draw();
    } catch (error) {
      if (error.name === 'AbortError') return;
      this.rows = [];
      this.fillCards();
      this.status.textContent = '';
      this.table.showMessage(error.message, true);
    }
  }

  fillCards() {
    const totals = overviewTotals(this.rows);
    if (this.region) {
      this.cards.regions.value.textContent = this.region;
    } else {
      this.cards.regions.value.textContent = formatCount(totals.regions);
      this.cards.regions.detail.textContent = 'wilayah dengan siswa';
    }
    this.cards.schools.value.textContent = formatCount(totals.schools);
    this.cards.active.value.textContent = formatCount(totals.active);
    this.cards.completed.value.textContent = formatCount(totals.completed);
    this.cards.completed.detail.textContent = `dari ${formatCount(totals.students)} siswa`;
  }

  draw() {
    this.fillCards();
    const shown = filterOverview(this.rows, this.search.input.value);
    const emptyText = this.rows.length
      ? 'Tidak ada sekolah yang cocok dengan pencarian. Ubah kata kunci pencarian.'
      : 'Belum ada data siswa di wilayah ini.';
    this.table.setRows(shown, emptyText);
  }
}
