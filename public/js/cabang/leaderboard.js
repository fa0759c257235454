// Leaderboard & Peringkat: the rankings of the officer's region (all regions
// for an unrestricted officer), in the same view, workbook and printed report
// as the administrator's leaderboard.
import { request } from '../api.js';
import { el } from '../dom.js';
import { setBusy } from '../ui.js';
import { button } from '../admin/form.js';
import { exportLeaderboardWorkbook, previewLeaderboardReport } from '../admin/leaderboard-actions.js';
import { renderLeaderboard } from '../admin/leaderboard-view.js';
import { examChoice, refreshedAt } from './parts.js';

const ALL_EXAMS = '0';

export function mount(container, { region, exams }) {
  let data = null;
  let activeTab = 'schools';
  let abort = null;

  const exam = examChoice({ exams, first: [ALL_EXAMS, 'Semua Jadwal Ujian (Agregat)'], onChange: () => load() });
  const refresh = button('Muat Ulang', { iconName: 'fa-rotate' });
  const xlsx = button('Export Excel', { kind: 'primary', iconName: 'fa-file-excel' });
  const print = button('Cetak', { iconName: 'fa-print' });
  const query = () => ({ exam_id: exam.select.value || ALL_EXAMS, cabang: region });
  refresh.addEventListener('click', () => load());
  xlsx.addEventListener('click', () => exportLeaderboardWorkbook(query(), xlsx));
  print.addEventListener('click', () => previewLeaderboardReport(data));

  const tools = el('div', 'card mb-4 flex flex-col gap-3 p-4 lg:flex-row lg:items-end');
  exam.field.classList.add('min-w-0', 'flex-1');
  const actions = el('div', 'flex flex-wrap gap-2');
  actions.append(refresh, xlsx, print);
  tools.append(exam.field, actions);
  const status = el('p', 'mb-3 text-sm text-ink-soft');
  status.setAttribute('role', 'status');
  const view = el('div');
  container.append(tools, status, view);

  async function load() {
    if (abort) abort.abort();
    const mine = new AbortController();
    abort = mine;
    setBusy(refresh, true);
    status.textContent = 'Memuat leaderboard…';
    try {
      data = (await request('/api/admin/leaderboard', { query: query(), signal: mine.signal, fallback: 'Gagal memuat leaderboard' })) || {};
      renderLeaderboard(view, data, { activeTab, onTabChange: (id) => (activeTab = id) });
      status.textContent = `${data.exam_title || 'Seluruh Jadwal Ujian'} • ${refreshedAt()}`;
    } catch (error) {
      if (error.name === 'AbortError') return;
      data = null;
      status.textContent = '';
      view.replaceChildren(el('p', 'font-semibold text-danger', error.message));
    } finally {
      if (abort === mine) setBusy(refresh, false);
    }
  }

  load();
  return { stop: () => abort && abort.abort() };
}
