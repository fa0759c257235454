// The distribution of final scores as a histogram of ten-point bands with the
// pass mark drawn in, and a caption that gives the same figures in words for
// a screen reader and a printout. Independent of any screen: it takes a
// container and the scores.
import { el } from '../dom.js';
import { CHART_FONT, loadChart } from './chart-loader.js';
import { formatCount } from './format.js';

const BAND_COUNT = 10;

/** "0–9", "10–19", …, "90–100" */
export function bandLabels() {
  return Array.from({ length: BAND_COUNT }, (_, i) => (i === BAND_COUNT - 1 ? '90–100' : `${i * 10}–${i * 10 + 9}`));
}

/** How many scores fall in each ten-point band; 100 belongs to the last band. */
export function scoreBands(scores) {
  const counts = new Array(BAND_COUNT).fill(0);
  for (const score of scores) {
    const value = Math.min(100, Math.max(0, Number(score) || 0));
    counts[Math.min(BAND_COUNT - 1, Math.floor(value / 10))] += 1;
  }
  return counts;
}

/** The figures in words: every band, then how many passed. */
export function distributionCaption(scores, { passMark, passedCount }) {
  const counts = scoreBands(scores);
  const labels = bandLabels();
  const bands = counts.map((count, i) => `${labels[i]}: ${formatCount(count)}`).join('; ');
  const total = scores.length;
  const notPassed = total - passedCount;
  return `Sebaran nilai akhir ${formatCount(total)} peserta per rentang nilai — ${bands}. ` +
    `Batas lulus ${passMark}: ${formatCount(passedCount)} peserta lulus, ${formatCount(notPassed)} belum lulus.`;
}

// A vertical line at the pass mark. On the band axis every band is ten
// points wide, so a score maps to a position proportionally.
function passMarkPlugin(passMark) {
  return {
    id: 'passMark',
    afterDatasetsDraw(chart) {
      const { ctx, chartArea, scales } = chart;
      const x = scales.x.left + ((scales.x.right - scales.x.left) * passMark) / 100;
      ctx.save();
      ctx.strokeStyle = '#b91c1c';
      ctx.lineWidth = 2;
      ctx.setLineDash([6, 4]);
      ctx.beginPath();
      ctx.moveTo(x, chartArea.top);
      ctx.lineTo(x, chartArea.bottom);
      ctx.stroke();
      ctx.setLineDash([]);
      ctx.fillStyle = '#b91c1c';
      ctx.font = `700 12px ${CHART_FONT.family}`;
      ctx.textAlign = 'right';
      ctx.fillText(`KKM ${passMark}`, x - 4, chartArea.top + 12);
      ctx.restore();
    },
  };
}

/**
 * Draws the histogram into the container (replacing its content).
 * @param {HTMLElement} container
 * @param {number[]} scores  percentages 0..100
 * @param {{passMark?: number, passedCount?: number, title?: string}} options
 *   passedCount: who passed by the stored verdict; by default, scores at or above the pass mark.
 * @returns {Promise<{destroy: () => void, chart: any}>}
 */
export async function renderScoreHistogram(container, scores, { passMark = 75, passedCount, title = 'Distribusi Nilai Akhir' } = {}) {
  const passed = passedCount ?? scores.filter((s) => Number(s) >= passMark).length;
  const figure = el('figure', 'chart-figure');
  const heading = el('h2', 'text-base font-bold', title);
  const frame = el('div', 'chart-frame');
  const canvas = el('canvas');
  canvas.dataset.chart = 'score-histogram';
  canvas.setAttribute('role', 'img');
  const caption = el('figcaption', 'mt-2 text-sm text-ink-soft', distributionCaption(scores, { passMark, passedCount: passed }));
  caption.id = `caption-${Math.random().toString(36).slice(2)}`;
  canvas.setAttribute('aria-label', `${title}. Rinciannya ada pada keterangan grafik.`);
  canvas.setAttribute('aria-describedby', caption.id);
  frame.append(canvas);
  figure.append(heading, frame, caption);
  container.replaceChildren(figure);

  const Chart = await loadChart();
  if (!canvas.isConnected) return { destroy() {}, chart: null };
  const counts = scoreBands(scores);
  const colours = bandLabels().map((_, i) => ((i + 1) * 10 <= passMark ? '#f59e0b' : '#1f5ad6'));
  const chart = new Chart(canvas, {
    type: 'bar',
    data: { labels: bandLabels(), datasets: [{ label: 'Jumlah peserta', data: counts, backgroundColor: colours, borderRadius: 4 }] },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      plugins: { legend: { display: false }, tooltip: { callbacks: { title: (items) => `Nilai ${items[0].label}` } } },
      scales: {
        x: { title: { display: true, text: 'Nilai akhir (%)', font: CHART_FONT }, grid: { display: false }, ticks: { font: CHART_FONT } },
        y: { beginAtZero: true, title: { display: true, text: 'Jumlah peserta', font: CHART_FONT }, ticks: { precision: 0, font: CHART_FONT } },
      },
    },
    plugins: [passMarkPlugin(passMark)],
  });
  return { destroy: () => chart.destroy(), chart };
}
