// Item analysis screen: an exam's summary cards, the difficulty ×
// discrimination map, the per-question table with its distractor dialogs,
// and the CSV export.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { emptyState, setBusy, toast } from '../ui.js';
import { downloadFile } from './download.js';
import { reportToolbar } from './exam-choice.js';
import { formatCount } from './format.js';
import { button } from './form.js';
import { createItemAnalysisTable, openDistractorDialog, twoDecimals } from './item-analysis-table.js';
import { renderItemScatter } from './item-scatter.js';

const NONE = '';

/** The summary cards' figures as texts. */
export function summaryFigures(summary) {
  const s = summary || {};
  const category = String(s.reliability_category || '').trim();
  return [
    { key: 'participants', label: 'Peserta / Soal', value: `${formatCount(s.total_participants)} / ${formatCount(s.total_questions)}`, icon: 'fa-users', tone: 'bg-brand-50 text-brand-700' },
    { key: 'kr20', label: 'Reliabilitas KR-20', value: category ? twoDecimals(s.reliability_kr20) : 'Belum Dianalisis', detail: category, icon: 'fa-scale-balanced', tone: 'bg-info-soft text-info' },
    { key: 'feasible', label: 'Soal Layak', value: formatCount((s.count_very_feasible || 0) + (s.count_feasible || 0)), detail: `${formatCount(s.count_very_feasible)} sangat layak`, icon: 'fa-circle-check', tone: 'bg-ok-soft text-ok' },
    { key: 'revision', label: 'Perlu Revisi', value: formatCount(s.count_needs_revision), icon: 'fa-pen', tone: 'bg-warn-soft text-warn' },
    { key: 'unfeasible', label: 'Tidak Layak', value: formatCount(s.count_unfeasible), icon: 'fa-ban', tone: 'bg-danger-soft text-danger' },
  ];
}

function summaryCard(figure) {
  const card = el('div', 'card flex min-w-0 flex-col gap-2 p-3 sm:flex-row sm:items-center sm:gap-3 sm:p-4');
  card.dataset.summary = figure.key;
  const badge = el('div', `flex h-10 w-10 shrink-0 items-center justify-center rounded-xl text-lg ${figure.tone}`);
  badge.append(icon(figure.icon));
  const text = el('div', 'min-w-0');
  text.append(el('h2', 'text-xs font-semibold text-ink-soft', figure.label), el('p', 'text-xl font-extrabold tabular-nums', figure.value));
  if (figure.detail) text.append(el('p', 'text-xs text-ink-soft', figure.detail));
  card.append(badge, text);
  return card;
}

export function mount(container) {
  const screen = new ItemAnalysisScreen(container);
  screen.start();
  return { stop: () => screen.stop() };
}

class ItemAnalysisScreen {
  constructor(container) {
    this.container = container;
    this.abort = null;
    this.chart = null;
    this.stopped = false;
  }

  start() {
    this.render();
    this.showIntro();
  }

  stop() {
    this.stopped = true;
    if (this.abort) this.abort.abort();
    this.chart?.destroy();
  }

  render() {
    this.csv = button('Export CSV', { kind: 'primary', iconName: 'fa-file-csv' });
    this.csv.addEventListener('click', () => this.export());
    const { toolbar, examChoice, refresh } = reportToolbar({
      leading: [[NONE, '— Pilih jadwal ujian —']],
      load: () => this.load(),
      buttons: [this.csv],
      stopped: () => this.stopped,
    });
    this.examChoice = examChoice;
    this.refresh = refresh;
    this.content = el('div', 'space-y-4');
    this.container.append(toolbar, this.content);
  }

  showIntro() {
    this.refresh.disabled = true;
    this.csv.disabled = true;
    emptyState(this.content, {
      icon: 'fa-chart-column',
      title: 'Pilih jadwal ujian',
      text: 'Analisis butir soal dihitung dari sesi ujian yang sudah selesai. Pilih jadwal ujian di atas untuk melihatnya.',
    });
  }

  async load() {
    if (this.abort) this.abort.abort();
    this.chart?.destroy();
    this.chart = null;
    const examId = this.examChoice.value;
    if (!examId) {
      this.showIntro();
      return;
    }
    this.refresh.disabled = false;
    this.csv.disabled = false;
    const abort = new AbortController();
    this.abort = abort;
    setBusy(this.refresh, true);
    this.content.replaceChildren(el('p', 'text-ink-soft', 'Menghitung analisis butir soal…'));
    try {
      const analysis = await request(`/api/admin/exams/${encodeURIComponent(examId)}/item-analysis`, {
        signal: abort.signal,
        fallback: 'Gagal memuat analisis butir soal',
      });
      if (abort.signal.aborted) return;
      await this.show(analysis || {});
    } catch (error) {
      if (error.name === 'AbortError' || abort.signal.aborted) return;
      this.content.replaceChildren(el('p', 'font-semibold text-danger', error.message));
    } finally {
      if (this.abort === abort) setBusy(this.refresh, false);
    }
  }

  async show(analysis) {
    const questions = Array.isArray(analysis.questions) ? analysis.questions : [];
    const cards = el('div', 'grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-5');
    cards.setAttribute('aria-label', 'Ringkasan analisis');
    cards.setAttribute('role', 'group');
    cards.append(...summaryFigures(analysis.summary).map(summaryCard));
    const chartCard = el('section', 'card p-4');
    chartCard.setAttribute('aria-label', 'Peta kesukaran dan daya pembeda');
    const table = createItemAnalysisTable({ onOpenDistractors: openDistractorDialog });
    table.setQuestions(questions);
    this.content.replaceChildren(cards, chartCard, table.element);
    const analysed = questions.filter((q) => q.feasibility_status !== 'Belum Dianalisis');
    if (analysed.length === 0) {
      chartCard.replaceChildren(el('p', 'text-sm text-ink-soft', 'Peta soal tampil setelah ada peserta yang menyelesaikan ujian ini.'));
      return;
    }
    try {
      this.chart = await renderItemScatter(chartCard, questions, { onPick: openDistractorDialog });
      if (this.stopped) this.chart.destroy();
    } catch (error) {
      toast(error.message, 'error');
    }
  }

  async export() {
    const examId = this.examChoice.value;
    if (!examId) return;
    setBusy(this.csv, true);
    try {
      const name = await downloadFile(`/api/admin/exams/${encodeURIComponent(examId)}/item-analysis/export`, {
        fallbackName: 'Analisis_Butir_Soal.csv',
        fallback: 'Gagal mengekspor analisis butir soal',
      });
      toast(`Berkas ${name} diunduh`, 'success');
    } catch (error) {
      toast(error.message, 'error');
    } finally {
      setBusy(this.csv, false);
    }
  }
}
