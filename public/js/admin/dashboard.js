// Dashboard: the four counters of the school's data.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { formatCount } from './format.js';

const COUNTERS = [
  { key: 'total_students', label: 'Total Siswa', icon: 'fa-user-graduate', tone: 'bg-brand-50 text-brand-700' },
  { key: 'total_banks', label: 'Bank Soal', icon: 'fa-book-open', tone: 'bg-ok-soft text-ok', detail: (s) => `${formatCount(s.total_questions)} butir soal` },
  { key: 'total_exams', label: 'Jadwal Ujian', icon: 'fa-calendar-check', tone: 'bg-warn-soft text-warn' },
  { key: 'active_sessions', label: 'Sesi Aktif', icon: 'fa-signal', tone: 'bg-info-soft text-info', detail: () => 'sedang mengerjakan' },
];

function counterCard(counter) {
  const card = el('div', 'card flex items-center gap-4 p-5');
  card.dataset.counter = counter.key;
  const badge = el('div', `flex h-12 w-12 shrink-0 items-center justify-center rounded-2xl text-xl ${counter.tone}`);
  badge.append(icon(counter.icon));
  const text = el('div', 'min-w-0');
  const value = el('p', 'text-2xl font-extrabold tabular-nums', '…');
  value.dataset.value = '';
  const detail = el('p', 'text-xs text-ink-soft');
  text.append(el('h2', 'text-sm font-semibold text-ink-soft', counter.label), value, detail);
  card.append(badge, text);
  return { card, value, detail };
}

export function mount(container) {
  const grid = el('div', 'grid gap-4 sm:grid-cols-2 xl:grid-cols-4');
  const cards = COUNTERS.map((counter) => ({ counter, ...counterCard(counter) }));
  grid.append(...cards.map((c) => c.card));
  const status = el('p', 'mt-4 text-sm text-danger');
  status.setAttribute('role', 'status');
  container.append(grid, status);

  const abort = new AbortController();
  request('/api/admin/dashboard/stats', { signal: abort.signal, fallback: 'Gagal memuat statistik dashboard' })
    .then((stats) => {
      for (const { counter, value, detail } of cards) {
        value.textContent = formatCount(stats?.[counter.key]);
        if (counter.detail) detail.textContent = counter.detail(stats || {});
      }
    })
    .catch((error) => {
      if (error.name === 'AbortError') return;
      for (const { value } of cards) value.textContent = '-';
      status.textContent = error.message;
    });
  return { stop: () => abort.abort() };
}
