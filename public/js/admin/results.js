// Results screen: the result list of one exam or of all, the score
// distribution with the pass mark, the answer sheets and the two exports.
import { request } from '../api.js';
import { el } from '../dom.js';
import { setBusy, toast } from '../ui.js';
import { openAnswerSheet } from './answer-sheet.js';
import { downloadFile, withQuery } from './download.js';
import { reportToolbar } from './exam-choice.js';
import { button } from './form.js';
import { createResultsTable } from './results-table.js';
import { renderScoreHistogram } from './score-histogram.js';

const ALL_EXAMS = '0';
const PASS_MARK = 75;

export function mount(container) {
  const screen = new ResultsScreen(container);
  screen.start();
  return { stop: () => screen.stop() };
}

class ResultsScreen {
  constructor(container) {
    this.container = container;
    this.abort = null;
    this.chart = null;
    this.stopped = false;
  }

  start() {
    this.render();
    this.load();
  }

  stop() {
    this.stopped = true;
    if (this.abort) this.abort.abort();
    this.chart?.destroy();
  }

  render() {
    this.csv = button('Export CSV', { iconName: 'fa-file-csv' });
    this.csv.addEventListener('click', () => this.export(this.csv, '/api/admin/results/export', 'Rekap_Nilai.csv'));
    this.xlsx = button('Export Excel', { kind: 'primary', iconName: 'fa-file-excel' });
    this.xlsx.addEventListener('click', () => this.export(this.xlsx, '/api/admin/results/export-excel', 'Hasil_Asesmen.xlsx'));
    const { toolbar, examChoice, refresh } = reportToolbar({
      leading: [[ALL_EXAMS, 'Semua Ujian']],
      load: () => this.load(),
      buttons: [this.csv, this.xlsx],
      stopped: () => this.stopped,
    });
    this.examChoice = examChoice;
    this.refresh = refresh;

    this.chartCard = el('section', 'card mb-4 p-4');
    this.chartCard.setAttribute('aria-label', 'Distribusi nilai');
    this.chartCard.hidden = true;
    this.table = createResultsTable({ onOpenSheet: (row) => openAnswerSheet(row.session_id) });
    this.container.append(toolbar, this.chartCard, this.table.element);
  }

  async load() {
    if (this.abort) this.abort.abort();
    const abort = new AbortController();
    this.abort = abort;
    setBusy(this.refresh, true);
    this.table.showMessage('Memuat hasil ujian…');
    try {
      const rows = await request('/api/admin/results', {
        query: { exam_id: this.examChoice.value },
        signal: abort.signal,
        fallback: 'Gagal memuat hasil ujian',
      });
      if (abort.signal.aborted) return;
      const list = Array.isArray(rows) ? rows : [];
      this.table.setRows(list);
      await this.drawChart(list);
    } catch (error) {
      if (error.name === 'AbortError' || abort.signal.aborted) return;
      this.table.showMessage(error.message, true);
      this.chartCard.hidden = true;
    } finally {
      if (this.abort === abort) setBusy(this.refresh, false);
    }
  }

  async drawChart(rows) {
    this.chart?.destroy();
    this.chart = null;
    this.chartCard.hidden = rows.length === 0;
    if (rows.length === 0) return;
    try {
      this.chart = await renderScoreHistogram(this.chartCard, rows.map((r) => r.percentage), {
        passMark: PASS_MARK,
        passedCount: rows.filter((r) => r.passed === 1).length,
      });
      if (this.stopped) this.chart.destroy();
    } catch (error) {
      // The caption with the figures is already there; only the picture is missing.
      toast(error.message, 'error');
    }
  }

  async export(trigger, path, fallbackName) {
    setBusy(trigger, true);
    try {
      const name = await downloadFile(withQuery(path, { exam_id: this.examChoice.value }), {
        fallbackName,
        fallback: 'Gagal mengekspor nilai',
      });
      toast(`Berkas ${name} diunduh`, 'success');
    } catch (error) {
      toast(error.message, 'error');
    } finally {
      setBusy(trigger, false);
    }
  }
}
