// Chart.js is large and only the report screens draw charts: its script is
// added to the page the first time a chart is asked for, never before.
const CHART_SCRIPT = '/js/vendor/chart.umd.min.js';

let loading = null;

/** @returns {Promise<any>} the Chart constructor */
export function loadChart() {
  if (window.Chart) return Promise.resolve(window.Chart);
  if (!loading) {
    loading = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = CHART_SCRIPT;
      script.async = true;
      script.addEventListener('load', () => resolve(window.Chart));
      script.addEventListener('error', () => {
        loading = null;
        script.remove();
        reject(new Error('Pustaka grafik gagal dimuat'));
      });
      document.head.append(script);
    });
  }
  return loading;
}

/** The interface font, so chart labels match the page. */
export const CHART_FONT = { family: "'Plus Jakarta Sans', system-ui, sans-serif", size: 12 };
