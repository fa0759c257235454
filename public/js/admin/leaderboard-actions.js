// What both portals do with a loaded leaderboard: save it as a workbook under
// the server's file name, and preview the printed report before printing.
import { el } from '../dom.js';
import { openModal, setBusy, toast } from '../ui.js';
import { downloadFile, withQuery } from './download.js';
import { button } from './form.js';
import { leaderboardReport } from './leaderboard-report.js';
import { printDocument } from './print.js';

/** Fetches the XLSX export for {exam_id, cabang}; `trigger` is busy meanwhile. */
export async function exportLeaderboardWorkbook(query, trigger) {
  setBusy(trigger, true);
  try {
    const name = await downloadFile(withQuery('/api/admin/leaderboard/export-excel', query), {
      fallbackName: 'Leaderboard-Wilayah.xlsx',
      fallback: 'Gagal mengekspor leaderboard',
    });
    toast(`Berkas ${name} diunduh`, 'success');
  } catch (error) {
    toast(error.message, 'error');
  } finally {
    setBusy(trigger, false);
  }
}

/** The printed report in a preview dialog with its print button; null data says to load first. */
export function previewLeaderboardReport(data) {
  if (!data) {
    toast('Leaderboard belum dimuat. Tekan Muat Ulang lalu coba lagi.', 'info');
    return;
  }
  const report = leaderboardReport(data);
  const preview = el('div', 'card-preview');
  // The preview scrolls: it takes the focus so a keyboard can scroll it too.
  preview.tabIndex = 0;
  preview.setAttribute('role', 'region');
  preview.setAttribute('aria-label', 'Pratinjau cetak');
  preview.append(report);
  const print = button('Cetak', { kind: 'primary', iconName: 'fa-print' });
  print.addEventListener('click', () => printDocument(report));
  const actions = el('div', 'flex justify-end');
  actions.append(print);
  const box = el('div', 'space-y-4');
  box.append(actions, preview);
  const modal = openModal({ title: 'Cetak Laporan Leaderboard', content: box });
  modal.panel.classList.add('modal-wide', 'modal-print-preview');
}
