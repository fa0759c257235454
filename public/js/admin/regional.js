// Regional overview screen: students, active and finished per region and
// school, with a region filter, a text search, a manual refresh and the
// time of the last load.
import { request } from '../api.js';
import { el } from '../dom.js';
import { setBusy, toast } from '../ui.js';
import { formatCount } from './format.js';
import { button, labelled, selectInput, setOptions, textInput } from './form.js';
import { createRegionalOverviewTable, filterOverview, overviewTotals, regionNames } from './regional-overview.js';
import { summaryCard } from './summary-card.js';

const ALL_REGIONS = '';
const SEARCH_DELAY = 200;

export function mount(container) {
  const screen = new RegionalScreen(container);
  screen.start();
  return { stop: () => screen.stop() };
}


class RegionalScreen {
  constructor(container) {
    this.container = container;
    this.rows = [];
    this.abort = null;
    this.searchTimer = 0;
    this.stopped = false;
  }

  start() {
    this.render();
    this.load();
  }

  stop() {
    this.stopped = true;
    clearTimeout(this.searchTimer);
    if (this.abort) this.abort.abort();
  }

  render() {
    const toolbar = el('div', 'card mb-4 flex flex-col gap-3 p-4 lg:flex-row lg:items-end');
    this.regionChoice = selectInput({ name: 'cabang', options: [[ALL_REGIONS, 'Semua Kabupaten / Kota']] });
    this.regionChoice.addEventListener('change', () => this.load());
    this.search = textInput({ name: 'search', type: 'search', placeholder: 'Nama sekolah atau wilayah…' });
    this.search.addEventListener('input', () => {
      clearTimeout(this.searchTimer);
      this.searchTimer = setTimeout(() => this.draw(), SEARCH_DELAY);
    });
    const fields = el('div', 'grid min-w-0 flex-1 gap-3 sm:grid-cols-2');
    fields.append(labelled('Kabupaten / Kota', this.regionChoice), labelled('Cari sekolah atau wilayah', this.search));
    this.refresh = button('Muat Ulang', { iconName: 'fa-rotate' });
    this.refresh.addEventListener('click', () => this.load());
    toolbar.append(fields, this.refresh);

    this.counters = {
      regions: summaryCard({ label: 'Kabupaten / Kota', iconName: 'fa-map' }),
      schools: summaryCard({ label: 'Sekolah', iconName: 'fa-school' }),
      active: summaryCard({ label: 'Sedang Ujian', iconName: 'fa-pen-to-square' }),
      completed: summaryCard({ label: 'Selesai Ujian', iconName: 'fa-circle-check' }),
    };
    const grid = el('div', 'mb-4 grid gap-3 grid-cols-2 xl:grid-cols-4');
    grid.append(...Object.values(this.counters).map((c) => c.card));
    this.status = el('p', 'mb-2 text-sm text-ink-soft');
    this.status.setAttribute('role', 'status');
    this.table = createRegionalOverviewTable();
    this.container.append(toolbar, grid, this.status, this.table.element);
  }

  async load() {
    if (this.abort) this.abort.abort();
    const abort = new AbortController();
    this.abort = abort;
    const region = this.regionChoice.value;
    setBusy(this.refresh, true);
    try {
      const rows = await request('/api/admin/monitoring/regional', { query: { cabang: region }, signal: abort.signal, fallback: 'Gagal memuat data wilayah' });
      if (abort.signal.aborted) return;
      this.rows = Array.isArray(rows) ? rows : [];
      // The region list comes from an unfiltered load; a filtered one keeps it.
      if (!region) setOptions(this.regionChoice, [[ALL_REGIONS, 'Semua Kabupaten / Kota'], ...regionNames(this.rows)]);
      this.loadedAt = new Date();
      this.draw();
    } catch (error) {
      if (error.name === 'AbortError' || abort.signal.aborted) return;
      this.table.showMessage(error.message, true);
      this.status.textContent = '';
    } finally {
      if (this.abort === abort) setBusy(this.refresh, false);
    }
  }

  draw() {
    const shown = filterOverview(this.rows, this.search.value);
    const totals = overviewTotals(shown);
    this.counters.regions.value.textContent = formatCount(totals.regions);
    this.counters.schools.value.textContent = formatCount(totals.schools);
    this.counters.active.value.textContent = formatCount(totals.active);
    this.counters.completed.value.textContent = formatCount(totals.completed);
    this.table.setRows(shown, this.search.value.trim() ? 'Tidak ada sekolah atau wilayah yang cocok dengan pencarian.' : undefined);
    const time = this.loadedAt ? this.loadedAt.toLocaleTimeString('id-ID') : '-';
    this.status.textContent = `${formatCount(shown.length)} dari ${formatCount(this.rows.length)} baris • diperbarui pukul ${time}`;
  }
}
