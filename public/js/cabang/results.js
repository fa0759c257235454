// Laporan & Nilai: the results of one exam for the officer's region, with
// the score coloured against the pass mark and the CSV export.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { scrollingTable } from '../admin/data-table.js';
import { formatCount } from '../admin/format.js';
import { formatPercent } from '../admin/results-table.js';
import { rowsOfRegion } from './region.js';
import { cell, examChoice, refreshedAt } from './parts.js';

const PASS_MARK = 75;
const COLUMNS = [
  ['No', 'num'], ['Nama Siswa'], ['Sekolah'], ['Kabupaten / Kota'], ['Kelas'], ['Benar', 'num'], ['Salah', 'num'],
  ['Nilai', 'num'], ['Waktu Selesai'],
];

export function mount(container, { region, exams }) {
  const view = new ResultsTab(container, region, exams);
  view.render();
  return { stop: () => view.stop() };
}

/** The finish time as an Indonesian reader writes it, or "-". */
export function finishTime(value) {
  if (!value) return '-';
  const time = new Date(value);
  if (Number.isNaN(time.getTime())) return '-';
  return time.toLocaleString('id-ID', { dateStyle: 'medium', timeStyle: 'short' });
}

class ResultsTab {
  constructor(container, region, exams) {
    this.container = container;
    this.region = region;
    this.exams = exams;
    this.abort = null;
  }

  stop() {
    if (this.abort) this.abort.abort();
  }

  render() {
    this.exam = examChoice({ exams: this.exams, first: ['', 'Pilih jadwal ujian…'], onChange: () => this.load() });
    this.exportLink = el('a', 'btn btn-secondary');
    this.exportLink.target = '_blank';
    this.exportLink.rel = 'noopener';
    this.exportLink.append(icon('fa-file-csv'), el('span', '', 'Export CSV'));
    const tools = el('div', 'card mb-4 flex flex-wrap items-end gap-3 p-4');
    this.exam.field.classList.add('min-w-64', 'flex-1');
    tools.append(this.exam.field, this.exportLink);
    this.status = el('p', 'mb-2 text-sm text-ink-soft');
    this.status.setAttribute('role', 'status');
    this.table = scrollingTable({ label: 'Hasil ujian', columns: COLUMNS });
    this.container.append(tools, this.status, this.table.wrap);
    this.showPrompt();
  }

  showPrompt() {
    this.exportLink.hidden = true;
    this.status.textContent = '';
    this.table.showMessage('Pilih jadwal ujian untuk melihat hasil nilai siswa di wilayah Anda.');
  }

  async load() {
    if (this.abort) this.abort.abort();
    const examId = this.exam.select.value;
    if (!examId) {
      this.showPrompt();
      return;
    }
    const query = new URLSearchParams({ exam_id: examId, cabang: this.region });
    this.exportLink.href = `/api/admin/results/export?${query}`;
    this.exportLink.hidden = false;
    this.abort = new AbortController();
    this.table.showMessage('Memuat hasil ujian…');
    try {
      const data = await request('/api/admin/results', {
        query: { exam_id: examId, cabang: this.region },
        signal: this.abort.signal,
        fallback: 'Gagal memuat hasil ujian',
      });
      const rows = rowsOfRegion(data || [], this.region);
      this.status.textContent = `${formatCount(rows.length)} siswa • ${refreshedAt()}`;
      if (!rows.length) {
        this.table.showMessage('Belum ada hasil nilai ujian di wilayah ini untuk jadwal yang dipilih.');
        return;
      }
      this.table.body.replaceChildren(...rows.map(resultRow));
    } catch (error) {
      if (error.name === 'AbortError') return;
      this.status.textContent = '';
      this.table.showMessage(error.message, true);
    }
  }
}

function resultRow(result, index) {
  const tr = el('tr');
  const name = el('td');
  name.append(el('p', 'font-semibold', result.full_name || result.username), el('p', 'font-mono text-xs text-ink-soft', result.username));
  const score = Number(result.percentage) || 0;
  const scoreCell = el('td', 'num');
  const passed = score >= PASS_MARK;
  const badge = el('span', `badge ${passed ? 'bg-ok-soft text-ok' : 'bg-warn-soft text-warn'}`, formatPercent(score));
  badge.dataset.pass = String(passed);
  scoreCell.append(badge);
  tr.append(
    cell(index + 1, 'num'),
    name,
    cell(result.school),
    cell(result.cabang),
    cell(result.class_name),
    cell(formatCount(result.correct_count), 'num'),
    cell(formatCount(result.incorrect_count), 'num'),
    scoreCell,
    cell(finishTime(result.end_time)),
  );
  return tr;
}
