// Monitoring screen: the live sessions of the chosen exam as a table or a
// webcam grid, the four counters, the recent violations, and the proctor's
// actions on one or many sessions.
//
// On exam day one exam can hold 5,000 sessions, refreshed every 5 seconds.
// The page therefore keeps the whole list in memory for the counters and
// filters but shows one page of it, and a refresh rewrites only the parts of
// the shown rows that changed: the scroll position, the ticks, open dialogs
// and the focus stay where the proctor left them.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { toast } from '../ui.js';
import { formatCount } from './format.js';
import { button, labelled, selectInput, setOptions, textInput } from './form.js';
import { keyedList } from './keyed-list.js';
import { livePoll } from './live-poll.js';
import { STATUS, TABLE_COLUMNS, buildCard, buildRow, gridParts, tableParts } from './monitoring-view.js';
import { openBroadcast, openExtraTime, openSessionActions, runAction } from './monitoring-actions.js';
import { openSnapshotGallery } from './snapshot-gallery.js';
import { countSessions, sameStudent, searchEntry } from './monitoring-list.js';
import { violationFeed } from './violation-feed.js';

export const POLL_EVERY = 5000;
const PAGE_SIZE = 50;
const SEARCH_DELAY = 250;
const ALL_EXAMS = '0';

// The exam last watched, so a proctor who looks at another screen comes
// back to the same exam.
let lastExamId = ALL_EXAMS;

// The status a session shows once an action has taken effect.
const OUTCOME = { lock: 'locked', unlock: 'in_progress', finish: 'completed' };

const clock = new Intl.DateTimeFormat('id-ID', { hour: '2-digit', minute: '2-digit', second: '2-digit' });

const COUNTERS = [
  { key: 'all', label: 'Total Peserta', icon: 'fa-users', tone: 'bg-brand-50 text-brand-700' },
  { key: 'in_progress', label: 'Sedang Mengerjakan', icon: 'fa-pen', tone: 'bg-info-soft text-info' },
  { key: 'locked', label: 'Terkunci', icon: 'fa-lock', tone: 'bg-danger-soft text-danger' },
  { key: 'violations', label: 'Total Pelanggaran', icon: 'fa-triangle-exclamation', tone: 'bg-warn-soft text-warn' },
];

// Lets the browser run its other tasks first. A message rather than a
// zero timeout: browsers delay nested timeouts, messages are not.
function yieldToPage() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

export function mount(container) {
  const screen = new MonitoringScreen(container);
  screen.start();
  return { stop: () => screen.stop() };
}

class MonitoringScreen {
  constructor(container) {
    this.container = container;
    this.sessions = [];
    this.byId = new Map();
    this.searchText = new Map(); // session id → lower-case name, username, class, school
    this.shown = [];
    this.filtered = [];
    this.selected = new Set();
    this.page = 0;
    this.view = 'table';
    this.examId = lastExamId;
    this.loadedAt = null;
    this.searchTimer = 0;
    this.stopped = false;
    this.poll = livePoll({ every: POLL_EVERY, run: (signal) => this.refresh(signal) });
    this.afterAction = (action, sessions) => this.refreshAndCount(action, sessions);
    this.handlers = {
      isTicked: (id) => this.selected.has(id),
      onTick: (id, on) => this.tick(id, on),
      onGallery: (id) => this.withSession(id, (s) => openSnapshotGallery(s)),
      onLockToggle: (id) => this.withSession(id, (s) => runAction(s.status === 'locked' ? 'unlock' : 'lock', [s], { onDone: this.afterAction })),
      onMore: (id) => this.withSession(id, (s) => openSessionActions(s, {
        examId: this.examId, onDone: this.afterAction, onGallery: (sid) => this.withSession(sid, openSnapshotGallery),
      })),
    };
  }

  start() {
    this.render();
    this.loadExams();
    this.poll.start();
  }

  stop() {
    this.stopped = true;
    clearTimeout(this.searchTimer);
    this.poll.stop();
  }

  withSession(id, work) {
    const session = this.byId.get(id);
    if (session) work(session);
    else toast('Sesi ini sudah tidak ada dalam daftar.', 'info');
  }

  // --- Layout ---------------------------------------------------------------

  render() {
    const toolbar = el('div', 'card mb-4 p-4');
    this.examSelect = selectInput({ name: 'exam_id', options: [[ALL_EXAMS, 'Semua Ujian']], value: this.examId });
    this.examSelect.addEventListener('change', () => this.chooseExam(this.examSelect.value));
    this.search = textInput({ name: 'search', type: 'search', placeholder: 'Nama, username, kelas, sekolah…' });
    this.search.addEventListener('input', () => {
      clearTimeout(this.searchTimer);
      this.searchTimer = setTimeout(() => this.applyFilters({ toFirstPage: true }), SEARCH_DELAY);
    });
    this.statusFilter = selectInput({
      name: 'status',
      options: [['', 'Semua Status'], ...Object.entries(STATUS).map(([value, s]) => [value, s.label])],
    });
    this.statusFilter.addEventListener('change', () => this.applyFilters({ toFirstPage: true }));
    const filters = el('div', 'grid gap-3 sm:grid-cols-2 xl:grid-cols-[2fr_2fr_minmax(11rem,1fr)_auto]');
    filters.append(labelled('Ujian', this.examSelect), labelled('Cari peserta', this.search), labelled('Status', this.statusFilter), this.viewSwitch());
    toolbar.append(filters, this.refreshLine());

    const counters = el('div', 'mb-4 grid grid-cols-2 gap-3 xl:grid-cols-4');
    this.counterValues = {};
    for (const counter of COUNTERS) {
      const card = el('div', 'card flex items-center gap-3 p-4');
      card.dataset.counter = counter.key;
      const badge = el('div', `flex h-10 w-10 shrink-0 items-center justify-center rounded-xl text-lg ${counter.tone}`);
      badge.append(icon(counter.icon));
      const value = el('p', 'text-xl font-extrabold tabular-nums', '…');
      const text = el('div', 'min-w-0');
      text.append(el('h2', 'text-xs font-semibold text-ink-soft', counter.label), value);
      card.append(badge, text);
      counters.append(card);
      this.counterValues[counter.key] = value;
    }

    const layout = el('div', 'grid gap-4 2xl:grid-cols-[minmax(0,1fr)_22rem]');
    const main = el('section', 'min-w-0');
    main.setAttribute('aria-label', 'Sesi peserta');
    main.append(this.selectionBar());
    this.summary = el('p', 'mb-2 text-sm text-ink-soft');
    this.summary.setAttribute('role', 'status');
    main.append(this.summary, this.tableView(), this.gridView());
    this.pager = el('div', 'mt-3 flex flex-wrap items-center justify-between gap-2 text-sm');
    main.append(this.pager);
    this.feed = violationFeed();
    layout.append(main, this.feed.element);
    this.container.append(toolbar, counters, layout);
    this.showView();
  }

  viewSwitch() {
    const box = el('div', 'flex flex-col justify-end');
    const group = el('div', 'view-switch');
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', 'Tampilan');
    this.viewButtons = {};
    for (const [view, label, iconName] of [['table', 'Tabel', 'fa-table-list'], ['grid', 'Grid Webcam', 'fa-video']]) {
      const node = el('button', 'tab-button');
      node.type = 'button';
      node.append(icon(iconName), el('span', '', label));
      node.addEventListener('click', () => {
        this.view = view;
        this.showView();
      });
      this.viewButtons[view] = node;
      group.append(node);
    }
    box.append(group);
    return box;
  }

  refreshLine() {
    const line = el('div', 'mt-3 flex flex-wrap items-center gap-x-4 gap-y-2 text-sm');
    this.refreshedAt = el('span', 'text-ink-soft tabular-nums', 'Memuat data…');
    this.refreshedAt.dataset.refreshed = '';
    // The failure notice is read out once when it appears; the clock above
    // changes every 5 seconds and is not.
    this.notice = el('p', 'poll-notice');
    this.notice.setAttribute('role', 'status');
    this.notice.hidden = true;
    const refresh = button('Perbarui Sekarang', { iconName: 'fa-rotate' });
    refresh.classList.add('sm:ml-auto');
    refresh.addEventListener('click', () => this.poll.now());
    const broadcast = button('Kirim Pesan Siaran', { iconName: 'fa-bullhorn' });
    broadcast.addEventListener('click', () => openBroadcast({
      sessions: this.selectedSessions(), examId: Number(this.examId), examTitle: this.examTitle(), onDone: () => this.poll.now(),
    }));
    line.append(this.refreshedAt, this.notice, refresh, broadcast);
    return line;
  }

  selectionBar() {
    const bar = el('div', 'selection-bar mb-3');
    this.selectionText = el('span', 'font-semibold', 'Belum ada sesi dipilih');
    this.selectAll = button('Pilih semua hasil saringan', { iconName: 'fa-check-double' });
    this.selectAll.addEventListener('click', () => this.tickAll(true));
    this.clearSelection = button('Hapus pilihan', { iconName: 'fa-xmark' });
    this.clearSelection.addEventListener('click', () => this.tickAll(false));
    const actions = el('div', 'flex flex-wrap gap-2');
    this.batchButtons = [];
    const batch = (label, iconName, work, danger = false) => {
      const node = button(label, { iconName });
      if (danger) node.classList.add('text-danger');
      node.addEventListener('click', () => {
        const sessions = this.selectedSessions();
        if (sessions.length) work(sessions);
      });
      this.batchButtons.push(node);
      actions.append(node);
    };
    const done = this.afterAction;
    batch('Kunci', 'fa-lock', (s) => runAction('lock', s, { onDone: done }));
    batch('Buka Kunci', 'fa-lock-open', (s) => runAction('unlock', s, { onDone: done }));
    batch('Tambah Waktu', 'fa-clock', (s) => openExtraTime(s, { onDone: done }));
    batch('Selesaikan', 'fa-flag-checkered', (s) => runAction('finish', s, { onDone: done }), true);
    batch('Reset', 'fa-rotate-left', (s) => runAction('reset', s, { onDone: done }), true);
    const head = el('div', 'flex flex-wrap items-center gap-2');
    head.append(this.selectionText, this.selectAll, this.clearSelection);
    bar.append(head, actions);
    return bar;
  }

  tableView() {
    this.tableWrap = el('div', 'data-table-wrap monitoring-table max-h-[70vh]');
    const table = el('table', 'data-table');
    table.setAttribute('aria-label', 'Sesi peserta ujian');
    const headRow = el('tr');
    this.selectPage = el('input');
    this.selectPage.type = 'checkbox';
    this.selectPage.setAttribute('aria-label', 'Pilih semua sesi di halaman ini');
    this.selectPage.addEventListener('change', () => this.tickPage(this.selectPage.checked));
    const selectCell = el('th');
    selectCell.append(this.selectPage);
    headRow.append(selectCell, ...TABLE_COLUMNS.slice(1).map((c) => el('th', c.className || '', c.head)));
    const head = el('thead');
    head.append(headRow);
    this.tableBody = el('tbody');
    table.append(head, this.tableBody);
    this.tableWrap.append(table);
    this.rows = keyedList({
      container: this.tableBody,
      keyOf: (s) => s.session_id,
      build: (s) => buildRow(s, this.handlers),
      parts: tableParts(this.handlers),
    });
    return this.tableWrap;
  }

  gridView() {
    this.gridList = el('ul', 'webcam-grid');
    this.gridList.setAttribute('aria-label', 'Foto webcam peserta');
    this.cards = keyedList({
      container: this.gridList,
      keyOf: (s) => s.session_id,
      build: (s) => buildCard(s, this.handlers),
      parts: gridParts(this.handlers),
    });
    return this.gridList;
  }

  showView() {
    const grid = this.view === 'grid';
    this.tableWrap.hidden = grid;
    this.gridList.hidden = !grid;
    for (const [view, node] of Object.entries(this.viewButtons)) node.setAttribute('aria-pressed', String(view === this.view));
    this.renderPage();
  }

  // --- Data -------------------------------------------------------------------

  async loadExams() {
    try {
      const exams = await request('/api/admin/exams', { fallback: 'Gagal memuat daftar ujian' });
      if (this.stopped) return;
      this.exams = Array.isArray(exams) ? exams : [];
      setOptions(this.examSelect, [[ALL_EXAMS, 'Semua Ujian'], ...this.exams.map((e) => [String(e.id), e.title])], this.examId);
      // The remembered exam may have been deleted meanwhile.
      if (this.examSelect.value !== this.examId) this.chooseExam(this.examSelect.value);
    } catch (error) {
      if (!this.stopped) toast(error.message, 'error');
    }
  }

  examTitle() {
    return this.examSelect.selectedOptions[0]?.textContent || '';
  }

  chooseExam(id) {
    this.examId = id;
    lastExamId = id;
    this.selected.clear();
    this.page = 0;
    this.setSessions([]);
    this.feed.clear();
    this.refreshedAt.textContent = 'Memuat data…';
    this.loadedAt = null;
    this.poll.now();
  }

  /** One round of the poll: the session list and the recent violations. */
  async refresh(signal) {
    const examId = this.examId;
    const query = { exam_id: examId };
    const [sessions, violations] = await Promise.allSettled([
      request('/api/admin/monitoring', { query, signal, fallback: 'Gagal memuat data monitoring' }),
      request('/api/admin/violations/recent', { query, signal, fallback: 'Gagal memuat pelanggaran terbaru' }),
    ]);
    // The list was parsed in the task that received it; the page is drawn
    // in a task of its own, so neither holds the main thread for long.
    await yieldToPage();
    // A round that was overtaken by another exam, or the screen was left.
    if (this.stopped || signal.aborted || examId !== this.examId) return;
    if (sessions.status === 'fulfilled') {
      performance.mark('monitoring-update-start');
      this.setSessions(Array.isArray(sessions.value) ? sessions.value : []);
      this.loadedAt = new Date();
      this.refreshedAt.textContent = `Diperbarui ${clock.format(this.loadedAt)}`;
      this.notice.hidden = true;
      this.notice.textContent = '';
      performance.mark('monitoring-update-end');
      performance.measure('monitoring-update', 'monitoring-update-start', 'monitoring-update-end');
    } else {
      this.showPollFailure(sessions.reason);
    }
    if (violations.status === 'fulfilled') this.feed.show(Array.isArray(violations.value) ? violations.value : []);
  }

  /**
   * Refreshes the list after an action and, for lock, unlock, finish and
   * reset, says how many of the sessions now show its effect.
   */
  async refreshAndCount(action, sessions) {
    await this.poll.now();
    if (!sessions) return '';
    const ids = sessions.map((s) => s.session_id);
    const of = `dari ${formatCount(ids.length)} sesi`;
    if (action === 'reset') return `${formatCount(ids.filter((id) => !this.byId.has(id)).length)} ${of} kini terhapus.`;
    const expected = OUTCOME[action];
    if (!expected) return '';
    const reached = ids.filter((id) => this.byId.get(id)?.status === expected).length;
    return `${formatCount(reached)} ${of} kini berstatus ${STATUS[expected].label}.`;
  }

  // A failed round keeps the last list: a proctor on a flaky network still
  // sees the room, and the next round tries again.
  showPollFailure(error) {
    const since = this.loadedAt ? ` Menampilkan data terakhir (${clock.format(this.loadedAt)}).` : '';
    // The server's own messages end in a full stop ("... sebentar."); the notice adds its own.
    const reason = (error?.message || 'server tidak menjawab').replace(/[.\s]+$/, '');
    this.notice.replaceChildren(icon('fa-wifi'), el('span', '', `Gagal memperbarui: ${reason}.${since} Dicoba lagi otomatis.`));
    this.notice.hidden = false;
  }

  setSessions(list) {
    this.sessions = list;
    this.byId = new Map();
    const search = new Map();
    for (const session of list) {
      this.byId.set(session.session_id, session);
      // The text changes only with the student's record, so it is reused
      // (without building a string per session on every refresh).
      const known = this.searchText.get(session.session_id);
      search.set(session.session_id, known && sameStudent(known.from, session) ? known : searchEntry(session));
    }
    this.searchText = search;
    // Ticks of sessions that are gone (reset) are dropped; all others stay.
    for (const id of this.selected) if (!this.byId.has(id)) this.selected.delete(id);
    this.updateCounters();
    this.applyFilters();
  }

  updateCounters() {
    const counts = countSessions(this.sessions);
    for (const counter of COUNTERS) {
      const text = formatCount(counts[counter.key]);
      if (this.counterValues[counter.key].textContent !== text) this.counterValues[counter.key].textContent = text;
    }
  }

  applyFilters({ toFirstPage = false } = {}) {
    const status = this.statusFilter.value;
    const words = this.search.value.trim().toLocaleLowerCase('id-ID');
    this.filtered = this.sessions.filter((s) => (!status || s.status === status) && (!words || this.searchText.get(s.session_id).text.includes(words)));
    if (toFirstPage) this.page = 0;
    this.renderPage();
  }

  // --- Page -------------------------------------------------------------------

  pageCount() {
    return Math.max(1, Math.ceil(this.filtered.length / PAGE_SIZE));
  }

  renderPage() {
    if (!this.filtered) return;
    this.page = Math.min(this.page, this.pageCount() - 1);
    const from = this.page * PAGE_SIZE;
    this.shown = this.filtered.slice(from, from + PAGE_SIZE);
    const grid = this.view === 'grid';
    // Only the visible view is drawn; the other catches up when shown.
    if (grid) this.cards.show(this.shown);
    else this.rows.show(this.shown);
    if (this.shown.length === 0) this.showEmpty(grid);
    this.updateSelection();
    this.updateSummary(from);
    this.renderPager();
  }

  showEmpty(grid) {
    let text;
    if (this.loadedAt === null) text = 'Memuat sesi peserta…';
    else if (this.sessions.length === 0) text = 'Belum ada peserta yang memulai ujian ini. Daftar terisi sendiri begitu peserta masuk dengan token.';
    else text = 'Tidak ada sesi yang cocok dengan saringan. Ubah kata pencarian atau status.';
    if (grid) {
      this.gridList.replaceChildren(el('li', 'col-span-full py-10 text-center text-ink-soft', text));
      return;
    }
    const row = el('tr');
    const cell = el('td', 'py-10 text-center text-ink-soft whitespace-normal', text);
    cell.colSpan = TABLE_COLUMNS.length;
    row.append(cell);
    this.tableBody.replaceChildren(row);
  }

  updateSummary(from) {
    const total = this.filtered.length;
    const text = total
      ? `Menampilkan ${formatCount(from + 1)}–${formatCount(from + this.shown.length)} dari ${formatCount(total)} sesi`
      : '';
    if (this.summary.textContent !== text) this.summary.textContent = text;
  }

  renderPager() {
    const pages = this.pageCount();
    const key = `${this.page}/${pages}`;
    if (this.pager.dataset.key === key) return;
    this.pager.dataset.key = key;
    if (pages <= 1) {
      this.pager.replaceChildren();
      return;
    }
    const prev = button('Sebelumnya', { iconName: 'fa-chevron-left' });
    prev.disabled = this.page === 0;
    prev.addEventListener('click', () => this.goTo(this.page - 1));
    const next = button('Berikutnya', { iconName: 'fa-chevron-right' });
    next.disabled = this.page >= pages - 1;
    next.addEventListener('click', () => this.goTo(this.page + 1));
    const nav = el('div', 'flex gap-2');
    nav.append(prev, next);
    this.pager.replaceChildren(el('span', 'text-ink-soft', `Halaman ${formatCount(this.page + 1)} dari ${formatCount(pages)}`), nav);
  }

  goTo(page) {
    this.page = Math.max(0, Math.min(page, this.pageCount() - 1));
    this.renderPage();
  }

  // --- Ticks ------------------------------------------------------------------

  selectedSessions() {
    return [...this.selected].map((id) => this.byId.get(id)).filter(Boolean);
  }

  tick(id, on) {
    if (on) this.selected.add(id);
    else this.selected.delete(id);
    this.afterTicks();
  }

  tickPage(on) {
    for (const session of this.shown) {
      if (on) this.selected.add(session.session_id);
      else this.selected.delete(session.session_id);
    }
    this.afterTicks();
  }

  tickAll(on) {
    if (!on) this.selected.clear();
    else for (const session of this.filtered) this.selected.add(session.session_id);
    this.afterTicks();
  }

  afterTicks() {
    this.rows.redraw(this.shown);
    this.cards.redraw(this.shown);
    this.updateSelection();
  }

  updateSelection() {
    const count = this.selected.size;
    const text = count ? `${formatCount(count)} sesi dipilih` : 'Belum ada sesi dipilih';
    if (this.selectionText.textContent !== text) this.selectionText.textContent = text;
    for (const node of this.batchButtons) node.disabled = count === 0;
    this.clearSelection.disabled = count === 0;
    const allLabel = `Pilih semua hasil saringan (${formatCount(this.filtered.length)})`;
    const label = this.selectAll.lastChild;
    if (label.textContent !== allLabel) label.textContent = allLabel;
    this.selectAll.disabled = this.filtered.length === 0;
    this.selectPage.checked = this.shown.length > 0 && this.shown.every((s) => this.selected.has(s.session_id));
  }
}
