// Radar Siswa (Live): the running sessions of the officer's region, read
// again every 5 seconds while this tab is open and the browser tab visible,
// with unlock and reset. Rows that did not change between two reads are left
// alone, so the officer's place and focus in the list stay where they were.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { confirmDialog, toast } from '../ui.js';
import { scrollingTable } from '../admin/data-table.js';
import { keyedList } from '../admin/keyed-list.js';
import { livePoll } from '../admin/live-poll.js';
import { formatCount } from '../admin/format.js';
import { rowsOfRegion } from './region.js';
import { cell, examChoice, refreshedAt, searchBox } from './parts.js';

export const POLL_INTERVAL = 5000;
const PAGE_SIZE = 100;
const COLUMNS = [
  ['Nama Siswa'], ['Sekolah'], ['Kabupaten / Kota'], ['Kelas'], ['Ujian'], ['Dijawab', 'num'],
  ['Pelanggaran', 'num'], ['Status'], ['Aksi'],
];
const STATUS = {
  locked: { text: 'TERKUNCI', tone: 'bg-danger-soft text-danger', iconName: 'fa-lock' },
  in_progress: { text: 'MENGERJAKAN', tone: 'bg-info-soft text-info', iconName: 'fa-pen' },
  done: { text: 'SELESAI', tone: 'bg-ok-soft text-ok', iconName: 'fa-check' },
};

export function mount(container, { region, exams }) {
  const radar = new Radar(container, region, exams);
  radar.start();
  return { stop: () => radar.stop() };
}

export function sessionStatus(status) {
  return STATUS[status] || STATUS.done;
}

class Radar {
  constructor(container, region, exams) {
    this.container = container;
    this.region = region;
    this.exams = exams;
    this.sessions = [];
    this.page = 0;
    this.poll = livePoll({ every: POLL_INTERVAL, run: (signal) => this.read(signal) });
  }

  start() {
    this.render();
    this.poll.start();
  }

  stop() {
    this.poll.stop();
  }

  render() {
    this.exam = examChoice({
      exams: this.exams,
      first: ['', 'Semua Jadwal Ujian'],
      onChange: () => {
        this.page = 0;
        this.poll.now();
      },
    });
    this.search = searchBox('Cari siswa', 'Nama, username, sekolah, atau kelas…', () => {
      this.page = 0;
      this.draw();
    });
    const tools = el('div', 'card mb-4 grid gap-3 p-4 sm:grid-cols-2');
    tools.append(this.exam.field, this.search.field);

    const line = el('div', 'mb-2 flex flex-wrap items-center justify-between gap-2 text-sm');
    this.summary = el('p', 'font-semibold');
    this.status = el('p', 'flex items-center gap-2 text-ink-soft');
    this.status.setAttribute('role', 'status');
    line.append(this.summary, this.status);
    this.table = scrollingTable({ label: 'Sesi ujian yang berjalan', columns: COLUMNS });
    this.rows = keyedList({
      container: this.table.body,
      keyOf: (session) => session.session_id,
      build: () => {
        const tr = el('tr');
        return { element: tr, slots: [tr] };
      },
      parts: [{ value: rowSignature, apply: (tr, session) => this.fillRow(tr, session) }],
    });
    this.pager = el('div', 'mt-3 flex flex-wrap items-center justify-between gap-2 text-sm');
    this.container.append(tools, line, this.table.wrap, this.pager);
    this.table.showMessage('Memuat sesi ujian…');
  }

  // --- Reading --------------------------------------------------------------------

  async read(signal) {
    try {
      const data = await request('/api/admin/monitoring', {
        query: { exam_id: this.exam.select.value || 0, cabang: this.region },
        signal,
        fallback: 'Gagal memuat radar siswa',
      });
      this.sessions = rowsOfRegion(data || [], this.region);
      this.status.replaceChildren(icon('fa-circle text-ok text-[0.5rem]'), el('span', '', refreshedAt()));
      this.draw();
    } catch (error) {
      if (error.name === 'AbortError') return;
      // Keep the last list; say calmly that this read failed.
      this.status.replaceChildren(icon('fa-triangle-exclamation text-warn'), el('span', '', `${error.message}. Mencoba lagi…`));
      if (!this.sessions.length) this.table.showMessage(error.message, true);
    }
  }

  // --- Drawing ---------------------------------------------------------------------

  visibleSessions() {
    const needle = this.search.input.value.trim().toLowerCase();
    if (!needle) return this.sessions;
    return this.sessions.filter((s) =>
      [s.full_name, s.username, s.school, s.class_name].some((v) => String(v ?? '').toLowerCase().includes(needle)),
    );
  }

  draw() {
    const shown = this.visibleSessions();
    const locked = shown.filter((s) => s.status === 'locked').length;
    const working = shown.filter((s) => s.status === 'in_progress').length;
    this.summary.textContent = `${formatCount(shown.length)} sesi • ${formatCount(working)} mengerjakan • ${formatCount(locked)} terkunci`;
    if (!shown.length) {
      this.rows.clear();
      const text = this.sessions.length
        ? 'Tidak ada siswa yang cocok dengan pencarian. Ubah kata kunci pencarian.'
        : 'Belum ada sesi ujian di wilayah ini untuk jadwal yang dipilih.';
      this.table.showMessage(text);
      this.pager.replaceChildren();
      return;
    }
    const pages = Math.ceil(shown.length / PAGE_SIZE);
    this.page = Math.min(this.page, pages - 1);
    const slice = shown.slice(this.page * PAGE_SIZE, (this.page + 1) * PAGE_SIZE);
    this.rows.show(slice);
    this.drawPager(shown.length, pages);
  }

  fillRow(tr, session) {
    tr.dataset.sessionId = String(session.session_id);
    const name = el('td');
    name.append(el('p', 'font-semibold', session.full_name || session.username), el('p', 'font-mono text-xs text-ink-soft', session.username));
    const state = sessionStatus(session.status);
    const statusCell = el('td');
    const badge = el('span', `badge ${state.tone}`);
    badge.append(icon(state.iconName), el('span', '', state.text));
    statusCell.append(badge);
    const actions = el('td');
    const box = el('div', 'flex gap-1');
    if (session.status === 'locked') box.append(this.actionButton(session, 'unlock'));
    box.append(this.actionButton(session, 'reset'));
    actions.append(box);
    tr.replaceChildren(
      name,
      cell(session.school),
      cell(session.cabang),
      cell(session.class_name),
      cell(session.exam_title),
      cell(`${formatCount(session.answered_count)} / ${formatCount(session.total_questions)}`, 'num'),
      cell(formatCount(session.violations_count), `num ${Number(session.violations_count) > 0 ? 'font-bold text-danger' : ''}`),
      statusCell,
      actions,
    );
  }

  actionButton(session, action) {
    const who = session.full_name || session.username;
    const spec = action === 'unlock'
      ? { label: 'Buka Kunci', iconName: 'fa-lock-open', kind: 'btn-primary', question: `Buka kunci ujian ${who}? Siswa dapat melanjutkan ujiannya.`, confirmLabel: 'Buka Kunci', done: 'Sesi ujian dibuka kembali' }
      : { label: 'Reset Login', iconName: 'fa-rotate-left', kind: 'btn-secondary', question: `Reset login ${who}? Sesi ujiannya dihapus dan siswa dapat masuk serta memulai lagi dari awal.`, confirmLabel: 'Reset Login', done: 'Login siswa direset' };
    const node = el('button', `btn ${spec.kind} min-h-9 px-2.5 text-xs`);
    node.type = 'button';
    node.append(icon(spec.iconName), el('span', '', spec.label));
    node.setAttribute('aria-label', `${spec.label} ${who}`);
    node.addEventListener('click', async () => {
      const ok = await confirmDialog({ title: spec.label, message: spec.question, confirmLabel: spec.confirmLabel, danger: action === 'reset' });
      if (!ok) return;
      try {
        await request(`/api/admin/sessions/${session.session_id}/${action}`, {
          method: 'POST',
          fallback: action === 'unlock' ? 'Gagal membuka kunci sesi' : 'Gagal mereset login siswa',
        });
        toast(`${spec.done}: ${who}`, 'success');
      } catch (error) {
        toast(error.message, 'error');
      }
      this.poll.now();
    });
    return node;
  }

  drawPager(total, pages) {
    if (pages <= 1) {
      this.pager.replaceChildren();
      return;
    }
    const from = this.page * PAGE_SIZE + 1;
    const to = Math.min(total, from + PAGE_SIZE - 1);
    const info = el('p', 'text-ink-soft', `Menampilkan ${formatCount(from)}–${formatCount(to)} dari ${formatCount(total)} sesi`);
    const nav = el('div', 'flex gap-2');
    const step = (label, delta, disabled) => {
      const b = el('button', 'btn btn-secondary min-h-9 px-3 text-sm', label);
      b.type = 'button';
      b.disabled = disabled;
      b.addEventListener('click', () => {
        this.page += delta;
        this.draw();
      });
      return b;
    };
    nav.append(step('Sebelumnya', -1, this.page === 0), step('Berikutnya', 1, this.page >= pages - 1));
    this.pager.replaceChildren(info, nav);
  }
}

function rowSignature(session) {
  return [
    session.full_name, session.username, session.school, session.cabang, session.class_name, session.exam_title,
    session.status, session.answered_count, session.total_questions, session.violations_count,
  ].join('\u0001');
}
