// The leaderboard as a view: summary cards, a podium of the first three of
// the active sub-view, and three sub-views (schools, regions, top students)
// as tabs. It takes a container and a LeaderboardResponse and owns nothing
// else, so the regional portal shows the same view with its own data.
import { el, icon } from '../dom.js';
import { cellText, formatCount } from './format.js';

const percent = (value) => `${(Number(value) || 0).toFixed(1)}%`;
const score = (value) => (Number(value) || 0).toFixed(2);

/** A school's predicate: from its average percentage, else the server's grade. */
export function schoolGrade(school) {
  const average = Number(school.avg_percentage) || 0;
  if (average >= 85) return 'Sangat Baik (A)';
  if (average >= 75) return 'Baik (B)';
  if (average >= 65) return 'Cukup (C)';
  return school.performance_grade || 'Perlu Bimbingan (D)';
}

const GRADE_TONES = { A: 'bg-ok-soft text-ok', B: 'bg-info-soft text-info', C: 'bg-warn-soft text-warn', D: 'bg-danger-soft text-danger' };
function gradeBadge(grade) {
  const letter = /\(([A-D])\)/.exec(grade)?.[1] || 'D';
  return el('span', `badge ${GRADE_TONES[letter]}`, grade);
}

export const TABS = [
  {
    id: 'schools',
    label: 'Peringkat Sekolah',
    list: (data) => data.schools || [],
    podium: (item) => ({ name: item.school_name, detail: item.cabang_name, value: percent(item.avg_percentage) }),
    columns: [
      ['Peringkat', 'num', (s) => String(s.rank)],
      ['Sekolah', 'font-semibold', (s) => s.school_name],
      ['Kabupaten / Wilayah', '', (s) => s.cabang_name],
      ['Peserta Selesai', 'num', (s) => formatCount(s.completed_students)],
      ['Nilai Rata-rata', 'num', (s) => score(s.avg_score)],
      ['Capaian', 'num font-bold', (s) => percent(s.avg_percentage)],
      ['Tertinggi', 'num', (s) => score(s.max_score)],
      ['Terendah', 'num', (s) => score(s.min_score)],
      ['Lulus', 'num', (s) => formatCount(s.pass_count)],
      ['% Kelulusan', 'num', (s) => percent(s.pass_rate)],
      ['Predikat', '', (s) => gradeBadge(schoolGrade(s))],
    ],
  },
  {
    id: 'regions',
    label: 'Peringkat Wilayah',
    list: (data) => data.regionals || [],
    podium: (item) => ({ name: item.cabang_name, detail: `${formatCount(item.total_schools)} sekolah`, value: percent(item.avg_percentage) }),
    columns: [
      ['Peringkat', 'num', (r) => String(r.rank)],
      ['Kabupaten / Kota / Wilayah', 'font-semibold', (r) => r.cabang_name],
      ['Sekolah', 'num', (r) => formatCount(r.total_schools)],
      ['Peserta Selesai', 'num', (r) => formatCount(r.completed_students)],
      ['Nilai Rata-rata', 'num', (r) => score(r.avg_score)],
      ['Capaian', 'num font-bold', (r) => percent(r.avg_percentage)],
      ['Tertinggi', 'num', (r) => score(r.max_score)],
      ['Terendah', 'num', (r) => score(r.min_score)],
      ['% Kelulusan', 'num', (r) => percent(r.pass_rate)],
    ],
  },
  {
    id: 'students',
    label: 'Top Siswa',
    list: (data) => data.top_students || [],
    podium: (item) => ({ name: item.full_name || item.username, detail: item.school_name, value: percent(item.percentage) }),
    columns: [
      ['Peringkat', 'num', (t) => String(t.rank)],
      ['No. Peserta', 'font-mono', (t) => t.username],
      ['Nama Siswa', 'font-semibold', (t) => cellText(t.full_name)],
      ['Asal Sekolah', '', (t) => t.school_name],
      ['Wilayah', '', (t) => t.cabang_name],
      ['Kelas', '', (t) => cellText(t.class_name)],
      ['Skor', 'num', (t) => `${score(t.total_score)} / ${score(t.max_score)}`],
      ['Capaian', 'num font-bold', (t) => percent(t.percentage)],
      ['Status', '', (t) => (t.passed ? 'LULUS' : 'BELUM LULUS')],
    ],
  },
];

/** The four summary figures, as the screen and the printed report show them. */
export function leaderboardSummary(data) {
  const s = data.summary || {};
  const region = (data.cabang || '').trim();
  return [
    { key: 'participants', label: 'Siswa Dinilai', value: formatCount(s.total_participants), detail: `${formatCount(s.total_schools)} sekolah • ${formatCount(s.total_cabang)} wilayah`, icon: 'fa-users' },
    { key: 'mean', label: 'Rata-rata Nilai', value: score(s.grand_mean_score), detail: `Capaian ${percent(s.grand_mean_percent)}`, icon: 'fa-chart-line' },
    { key: 'school', label: 'Sekolah Terbaik', value: s.top_school || '-', detail: s.top_school ? `Rata-rata ${percent(s.top_school_avg)}` : '', icon: 'fa-school' },
    region
      ? { key: 'region', label: 'Wilayah', value: region, detail: s.top_cabang ? `Wilayah terbaik: ${s.top_cabang} (${percent(s.top_cabang_avg)})` : '', icon: 'fa-map-location-dot' }
      : { key: 'region', label: 'Wilayah Terbaik', value: s.top_cabang || '-', detail: s.top_cabang ? `Rata-rata ${percent(s.top_cabang_avg)}` : '', icon: 'fa-map-location-dot' },
    { key: 'student', label: 'Siswa Terbaik', value: s.top_scorer_name || '-', detail: s.top_scorer_name ? `${s.top_scorer_school} • ${percent(s.top_scorer_score)}` : '', icon: 'fa-medal' },
  ];
}

function summaryCards(data) {
  const grid = el('div', 'grid gap-3 sm:grid-cols-2 xl:grid-cols-5');
  grid.setAttribute('role', 'group');
  grid.setAttribute('aria-label', 'Ringkasan leaderboard');
  for (const figure of leaderboardSummary(data)) {
    const card = el('div', 'card p-4');
    card.dataset.summary = figure.key;
    const label = el('h2', 'flex items-center gap-2 text-xs font-semibold text-ink-soft');
    label.append(icon(`${figure.icon} text-brand-600`), el('span', '', figure.label));
    card.append(label, el('p', 'mt-1 break-words text-lg font-extrabold', figure.value));
    if (figure.detail) card.append(el('p', 'text-xs text-ink-soft', figure.detail));
    grid.append(card);
  }
  return grid;
}

const MEDALS = [
  { place: 1, label: 'Juara 1', tone: 'podium-gold' },
  { place: 2, label: 'Juara 2', tone: 'podium-silver' },
  { place: 3, label: 'Juara 3', tone: 'podium-bronze' },
];

/** The first three of a list as a podium: second, first, third from left to right. */
export function podium(items, describe) {
  const box = el('ol', 'podium');
  box.setAttribute('aria-label', 'Tiga besar');
  const order = [1, 0, 2];
  for (const index of order) {
    const item = items[index];
    if (!item) continue;
    const medal = MEDALS[index];
    const shown = describe(item);
    const step = el('li', `podium-step ${medal.tone}`);
    step.dataset.place = String(medal.place);
    step.style.order = String(order.indexOf(index));
    const badge = el('span', 'podium-medal');
    badge.append(icon('fa-trophy'), el('span', '', medal.label));
    step.append(badge, el('p', 'podium-name', cellText(shown.name)), el('p', 'podium-detail', cellText(shown.detail)), el('p', 'podium-value', shown.value));
    box.append(step);
  }
  return box;
}

/** A table of one sub-view. */
export function rankingTable(tab, items, label) {
  const wrap = el('div', 'data-table-wrap max-h-[65vh]');
  wrap.tabIndex = 0;
  wrap.setAttribute('role', 'region');
  wrap.setAttribute('aria-label', label || tab.label);
  const table = el('table', 'data-table');
  const headRow = el('tr');
  for (const [name, cls] of tab.columns) {
    const th = el('th', cls.includes('num') ? 'num' : '', name);
    th.scope = 'col';
    headRow.append(th);
  }
  const head = el('thead');
  head.append(headRow);
  const body = el('tbody');
  if (items.length === 0) {
    const tr = el('tr');
    const cell = el('td', 'py-10 text-center text-ink-soft', 'Belum ada hasil ujian yang selesai untuk pilihan ini. Pilih jadwal ujian atau wilayah lain.');
    cell.colSpan = tab.columns.length;
    tr.append(cell);
    body.append(tr);
  }
  for (const item of items) {
    const tr = el('tr');
    if (item.rank <= 3) tr.classList.add('is-podium');
    for (const [, cls, value] of tab.columns) {
      const shown = value(item);
      const cell = el('td', cls);
      if (shown instanceof Node) cell.append(shown);
      else cell.textContent = cellText(shown);
      tr.append(cell);
    }
    body.append(tr);
  }
  table.append(head, body);
  wrap.append(table);
  return wrap;
}

/**
 * Renders the leaderboard into the container.
 * @param {HTMLElement} container
 * @param {object} data  LeaderboardResponse
 * @param {{activeTab?: string, onTabChange?: (id: string) => void}} options
 * @returns {{activeTab: () => string}}
 */
export function renderLeaderboard(container, data, { activeTab = 'schools', onTabChange } = {}) {
  let active = TABS.some((t) => t.id === activeTab) ? activeTab : 'schools';
  const podiumBox = el('section', 'card p-4');
  podiumBox.setAttribute('aria-label', 'Podium tiga besar');
  const tabList = el('div', 'flex flex-wrap gap-2');
  tabList.setAttribute('role', 'tablist');
  tabList.setAttribute('aria-label', 'Jenis peringkat');
  const panel = el('div');
  panel.setAttribute('role', 'tabpanel');
  panel.id = `leaderboard-panel-${Math.random().toString(36).slice(2)}`;
  const buttons = TABS.map((tab) => {
    const b = el('button', 'tab-button', tab.label);
    b.type = 'button';
    b.id = `${panel.id}-${tab.id}`;
    b.setAttribute('role', 'tab');
    b.setAttribute('aria-controls', panel.id);
    b.dataset.tab = tab.id;
    b.addEventListener('click', () => select(tab.id, true));
    b.addEventListener('keydown', (event) => {
      const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
      if (!step) return;
      event.preventDefault();
      const next = TABS[(TABS.findIndex((t) => t.id === active) + step + TABS.length) % TABS.length];
      select(next.id, true);
      buttons.find((x) => x.dataset.tab === next.id).focus();
    });
    return b;
  });
  tabList.append(...buttons);

  function select(id, fromUser) {
    active = id;
    const tab = TABS.find((t) => t.id === id);
    for (const b of buttons) {
      const on = b.dataset.tab === id;
      b.setAttribute('aria-selected', String(on));
      b.tabIndex = on ? 0 : -1;
    }
    panel.setAttribute('aria-labelledby', `${panel.id}-${id}`);
    const items = tab.list(data);
    const top = items.slice(0, 3);
    podiumBox.replaceChildren(el('h2', 'mb-3 text-base font-bold', `Tiga Besar — ${tab.label}`));
    podiumBox.append(top.length ? podium(top, tab.podium) : el('p', 'text-sm text-ink-soft', 'Belum ada peringkat untuk ditampilkan.'));
    panel.replaceChildren(rankingTable(tab, items));
    if (fromUser && onTabChange) onTabChange(id);
  }

  container.replaceChildren(summaryCards(data), podiumBox, tabList, panel);
  container.classList.add('space-y-4');
  select(active, false);
  return { activeTab: () => active };
}
