// Leaderboard screen: exam and region choice, the leaderboard view, the
// XLSX export, the printed report with its preview, and a manual refresh.
import { request } from '../api.js';
import { el } from '../dom.js';
import { setBusy, toast } from '../ui.js';
import { fillExamChoice } from './exam-choice.js';
import { button, labelled, selectInput, setOptions } from './form.js';
import { exportLeaderboardWorkbook, previewLeaderboardReport } from './leaderboard-actions.js';
import { renderLeaderboard } from './leaderboard-view.js';
import { regionNames } from './regional-overview.js';

const ALL_EXAMS = '0';
const ALL_REGIONS = '';

export function mount(container) {
  const screen = new LeaderboardScreen(container);
  screen.start();
  return { stop: () => screen.stop() };
}

class LeaderboardScreen {
  constructor(container) {
    this.container = container;
    this.data = null;
    this.activeTab = 'schools';
    this.abort = null;
    this.stopped = false;
  }

  start() {
    this.render();
    fillExamChoice(this.examChoice, [[ALL_EXAMS, 'Semua Jadwal Ujian (Agregat)']]).catch((e) => !this.stopped && toast(e.message, 'error'));
    this.loadRegions();
    this.load();
  }

  stop() {
    this.stopped = true;
    if (this.abort) this.abort.abort();
  }

  render() {
    const toolbar = el('div', 'card mb-4 flex flex-col gap-3 p-4 xl:flex-row xl:items-end');
    this.examChoice = selectInput({ name: 'exam_id', options: [[ALL_EXAMS, 'Semua Jadwal Ujian (Agregat)']] });
    this.regionChoice = selectInput({ name: 'cabang', options: [[ALL_REGIONS, 'Semua Wilayah / Provinsi']] });
    for (const select of [this.examChoice, this.regionChoice]) select.addEventListener('change', () => this.load());
    const choices = el('div', 'grid min-w-0 flex-1 gap-3 sm:grid-cols-2');
    choices.append(labelled('Jadwal ujian', this.examChoice), labelled('Wilayah', this.regionChoice));
    const actions = el('div', 'flex flex-wrap gap-2');
    this.refresh = button('Muat Ulang', { iconName: 'fa-rotate' });
    this.refresh.addEventListener('click', () => this.load());
    this.xlsx = button('Export Excel', { kind: 'primary', iconName: 'fa-file-excel' });
    this.xlsx.addEventListener('click', () => this.export());
    this.print = button('Cetak Laporan', { iconName: 'fa-print' });
    this.print.addEventListener('click', () => this.openPrint());
    actions.append(this.refresh, this.xlsx, this.print);
    toolbar.append(choices, actions);
    this.loadedAt = el('p', 'mb-3 text-sm text-ink-soft');
    this.loadedAt.setAttribute('role', 'status');
    this.view = el('div');
    this.container.append(toolbar, this.loadedAt, this.view);
  }

  query() {
    return { exam_id: this.examChoice.value || ALL_EXAMS, cabang: this.regionChoice.value };
  }

  async loadRegions() {
    try {
      const rows = await request('/api/admin/monitoring/regional', { fallback: 'Gagal memuat daftar wilayah' });
      if (this.stopped) return;
      setOptions(this.regionChoice, [[ALL_REGIONS, 'Semua Wilayah / Provinsi'], ...regionNames(rows)]);
    } catch (error) {
      if (!this.stopped) toast(error.message, 'error');
    }
  }

  async load() {
    if (this.abort) this.abort.abort();
    const abort = new AbortController();
    this.abort = abort;
    setBusy(this.refresh, true);
    this.loadedAt.textContent = 'Memuat leaderboard…';
    try {
      const data = await request('/api/admin/leaderboard', { query: this.query(), signal: abort.signal, fallback: 'Gagal memuat leaderboard' });
      if (abort.signal.aborted) return;
      this.data = data || {};
      renderLeaderboard(this.view, this.data, { activeTab: this.activeTab, onTabChange: (id) => (this.activeTab = id) });
      this.loadedAt.textContent = `${this.data.exam_title || 'Seluruh Jadwal Ujian'} — dimuat pukul ${new Date().toLocaleTimeString('id-ID')}`;
    } catch (error) {
      if (error.name === 'AbortError' || abort.signal.aborted) return;
      this.loadedAt.textContent = '';
      this.view.replaceChildren(el('p', 'font-semibold text-danger', error.message));
    } finally {
      if (this.abort === abort) setBusy(this.refresh, false);
    }
  }

  export() {
    return exportLeaderboardWorkbook(this.query(), this.xlsx);
  }

  openPrint() {
    previewLeaderboardReport(this.data);
  }
}
