// Difficulty (P) against discrimination (D), one point per question, on the
// category bands of both indices: difficulty "Sukar" / "Sedang" / "Mudah" as
// columns, discrimination "Buruk" / "Cukup" / "Baik" / "Sangat Baik" as rows.
// A click on a point hands its question back. Independent of any screen.
import { el } from '../dom.js';
import { CHART_FONT, loadChart } from './chart-loader.js';
import { formatCount } from './format.js';

const DIFFICULTY_BANDS = [
  { from: 0, to: 0.3, label: 'Sukar', fill: 'rgba(185, 28, 28, 0.06)' },
  { from: 0.3, to: 0.7, label: 'Sedang', fill: 'rgba(21, 128, 61, 0.06)' },
  { from: 0.7, to: 1, label: 'Mudah', fill: 'rgba(31, 90, 214, 0.06)' },
];
const DISCRIMINATION_BANDS = [
  { from: -1, to: 0.2, label: 'Buruk', fill: 'rgba(185, 28, 28, 0.08)' },
  { from: 0.2, to: 0.3, label: 'Cukup', fill: 'rgba(180, 83, 9, 0.08)' },
  { from: 0.3, to: 0.4, label: 'Baik', fill: 'rgba(31, 90, 214, 0.08)' },
  { from: 0.4, to: 1, label: 'Sangat Baik', fill: 'rgba(21, 128, 61, 0.10)' },
];
// Colour and shape together: the verdict reads without colour too.
const VERDICT_POINTS = {
  'Sangat Layak': { colour: '#15803d', style: 'star' },
  Layak: { colour: '#1f5ad6', style: 'circle' },
  'Perlu Revisi': { colour: '#b45309', style: 'triangle' },
  'Tidak Layak': { colour: '#b91c1c', style: 'crossRot' },
};
const OTHER_POINT = { colour: '#475569', style: 'rect' };

function countBy(list, pick) {
  const counts = new Map();
  for (const item of list) counts.set(pick(item), (counts.get(pick(item)) || 0) + 1);
  return counts;
}

/** The figures in words: questions per difficulty category, per discrimination category and per verdict. */
export function scatterCaption(questions) {
  const part = (counts, order) => order.map((name) => `${name} ${formatCount(counts.get(name) || 0)}`).join(', ');
  const difficulty = countBy(questions, (q) => q.difficulty_category);
  const discrimination = countBy(questions, (q) => q.discrimination_category);
  const verdicts = countBy(questions, (q) => q.feasibility_status);
  return `${formatCount(questions.length)} soal. Tingkat kesukaran: ${part(difficulty, DIFFICULTY_BANDS.map((b) => b.label))}. ` +
    `Daya pembeda: ${part(discrimination, DISCRIMINATION_BANDS.map((b) => b.label))}. ` +
    `Kelayakan: ${part(verdicts, Object.keys(VERDICT_POINTS))}. ` +
    'Titik pada grafik dan tombol distraktor pada tabel membuka rincian opsi setiap soal.';
}

// Discrimination bands as shaded rows (labelled in their middle at the
// right edge); difficulty bands as dashed column borders labelled at the
// foot, so the two kinds of band never blend into one colour.
function bandsPlugin() {
  return {
    id: 'categoryBands',
    beforeDatasetsDraw(chart) {
      const { ctx, chartArea, scales } = chart;
      ctx.save();
      ctx.font = `600 11px ${CHART_FONT.family}`;
      for (const band of DISCRIMINATION_BANDS) {
        const top = Math.max(chartArea.top, scales.y.getPixelForValue(band.to));
        const bottom = Math.min(chartArea.bottom, scales.y.getPixelForValue(band.from));
        if (bottom <= top) continue;
        ctx.fillStyle = band.fill;
        ctx.fillRect(chartArea.left, top, chartArea.right - chartArea.left, bottom - top);
        ctx.fillStyle = '#475569';
        ctx.textAlign = 'right';
        ctx.textBaseline = 'middle';
        ctx.fillText(`D ${band.label}`, chartArea.right - 4, (top + bottom) / 2);
      }
      ctx.strokeStyle = 'rgba(71, 85, 105, 0.6)';
      ctx.setLineDash([4, 4]);
      ctx.textBaseline = 'alphabetic';
      for (const band of DIFFICULTY_BANDS) {
        const left = scales.x.getPixelForValue(band.from);
        const right = scales.x.getPixelForValue(band.to);
        if (band.from > 0) {
          ctx.beginPath();
          ctx.moveTo(left, chartArea.top);
          ctx.lineTo(left, chartArea.bottom);
          ctx.stroke();
        }
        ctx.fillStyle = '#475569';
        ctx.textAlign = 'center';
        ctx.fillText(`P ${band.label}`, (left + right) / 2, chartArea.bottom - 6);
      }
      ctx.restore();
    },
  };
}

// Tick labels with the table's one-decimal notation; a rounding remainder near zero reads 0.
function axisNumber(value) {
  return Math.abs(value) < 1e-9 ? '0' : Number(value).toFixed(1);
}

// The lowest discrimination shown: -0.2 unless a question lies lower, so the
// narrow bands between 0.2 and 0.4 keep room for their labels.
function lowestShown(questions) {
  const lowest = Math.min(...questions.map((q) => Number(q.discrimination_index) || 0));
  return Math.max(-1, Math.min(-0.2, Math.floor((lowest - 0.1) * 5) / 5));
}

/**
 * Draws the scatter into the container (replacing its content).
 * @param {HTMLElement} container
 * @param {object[]} questions  QuestionItemAnalysis records
 * @param {{onPick?: (question: object) => void, title?: string}} options
 * @returns {Promise<{destroy: () => void, chart: any}>}
 */
export async function renderItemScatter(container, questions, { onPick, title = 'Peta Kesukaran (P) × Daya Pembeda (D)' } = {}) {
  const figure = el('figure', 'chart-figure');
  const frame = el('div', 'chart-frame chart-frame-tall');
  const canvas = el('canvas');
  canvas.dataset.chart = 'item-scatter';
  canvas.setAttribute('role', 'img');
  const caption = el('figcaption', 'mt-2 text-sm text-ink-soft', scatterCaption(questions));
  caption.id = `caption-${Math.random().toString(36).slice(2)}`;
  canvas.setAttribute('aria-label', `${title}. Rinciannya ada pada keterangan grafik.`);
  canvas.setAttribute('aria-describedby', caption.id);
  const legend = el('ul', 'chart-legend');
  legend.setAttribute('aria-label', 'Keterangan bentuk titik');
  for (const [name, point] of Object.entries(VERDICT_POINTS)) {
    const item = el('li');
    const swatch = el('span', `legend-shape legend-${point.style}`);
    swatch.style.color = point.colour;
    swatch.setAttribute('aria-hidden', 'true');
    item.append(swatch, el('span', '', name));
    legend.append(item);
  }
  frame.append(canvas);
  figure.append(el('h2', 'text-base font-bold', title), legend, frame, caption);
  container.replaceChildren(figure);

  const Chart = await loadChart();
  if (!canvas.isConnected) return { destroy() {}, chart: null };
  const look = questions.map((q) => VERDICT_POINTS[q.feasibility_status] || OTHER_POINT);
  const chart = new Chart(canvas, {
    type: 'scatter',
    data: {
      datasets: [{
        label: 'Soal',
        data: questions.map((q) => ({ x: Number(q.difficulty_index) || 0, y: Number(q.discrimination_index) || 0 })),
        pointStyle: look.map((l) => l.style),
        backgroundColor: look.map((l) => l.colour),
        borderColor: look.map((l) => l.colour),
        pointRadius: 7,
        pointHoverRadius: 9,
        pointBorderWidth: 2,
        // Points on the edges (P 0 or 1, D 1) are drawn whole.
        clip: 12,
      }],
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      plugins: {
        legend: { display: false },
        tooltip: {
          callbacks: {
            label: (item) => {
              const q = questions[item.dataIndex];
              return `Soal ${q.number}: P ${Number(q.difficulty_index).toFixed(2)} (${q.difficulty_category}), D ${Number(q.discrimination_index).toFixed(2)} (${q.discrimination_category}) — ${q.feasibility_status}`;
            },
          },
        },
      },
      scales: {
        x: { min: 0, max: 1, title: { display: true, text: 'Tingkat kesukaran (P)', font: CHART_FONT }, ticks: { stepSize: 0.1, font: CHART_FONT, callback: axisNumber } },
        y: { min: lowestShown(questions), max: 1, title: { display: true, text: 'Daya pembeda (D)', font: CHART_FONT }, ticks: { stepSize: 0.2, font: CHART_FONT, callback: axisNumber } },
      },
      onHover: (event, elements) => {
        canvas.style.cursor = elements.length ? 'pointer' : 'default';
      },
      onClick: (event, elements) => {
        if (!onPick || elements.length === 0) return;
        onPick(questions[elements[0].index]);
      },
    },
    plugins: [bandsPlugin()],
  });
  return { destroy: () => chart.destroy(), chart };
}
