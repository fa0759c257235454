// Backup and restore of the whole data set. The backup is a plain download;
// a restore takes a .zip archive, asks first, shows the upload's progress
// (archives reach hundreds of MB) and reloads the page when it is done.
import { uploadWithProgress } from '../api.js';
import { el, icon } from '../dom.js';
import { confirmDialog, setBusy, toast } from '../ui.js';
import { button, labelled, progressBar } from './form.js';

/** Only a file whose name ends in .zip is sent. */
export function isZipName(name) {
  return /\.zip$/i.test(String(name || ''));
}

export function backupCard() {
  const card = el('section', 'card mt-4 p-5');
  const heading = el('h2', 'mb-2 flex items-center gap-2 text-base font-bold');
  heading.append(icon('fa-database text-brand-600'), document.createTextNode('Backup & Pemulihan Data'));
  card.append(heading, el('p', 'mb-4 text-sm text-ink-soft',
    'Backup berisi seluruh database dan berkas unggahan (gambar soal, logo, foto webcam) dalam satu arsip .zip.'));

  const download = el('a', 'btn btn-secondary');
  download.href = '/api/admin/backup';
  download.setAttribute('download', '');
  download.append(icon('fa-download'), el('span', '', 'Unduh Backup (.zip)'));

  const file = el('input', 'field');
  file.type = 'file';
  file.accept = '.zip,application/zip';
  const restore = button('Pulihkan dari Backup', { kind: 'danger', iconName: 'fa-upload' });
  const progress = progressBar('Unggahan berkas backup', 'progress mt-3');
  const status = el('p', 'mt-2 text-sm font-semibold');
  status.setAttribute('role', 'status');

  const grid = el('div', 'grid gap-4 md:grid-cols-2');
  const left = el('div', 'space-y-2');
  left.append(el('h3', 'text-sm font-bold', 'Unduh backup'), download);
  const right = el('div', 'space-y-3');
  right.append(labelled('Berkas backup (.zip)', file), restore, progress.element, status);
  grid.append(left, right);
  card.append(grid);

  restore.addEventListener('click', () => startRestore({ file, restore, progress, status }));
  return card;
}

async function startRestore({ file, restore, progress, status }) {
  const chosen = file.files && file.files[0];
  status.className = 'mt-2 text-sm font-semibold';
  if (!chosen) {
    status.textContent = 'Pilih berkas backup (.zip) terlebih dahulu.';
    status.classList.add('text-danger');
    return;
  }
  if (!isZipName(chosen.name)) {
    status.textContent = 'Berkas backup harus berformat .zip.';
    status.classList.add('text-danger');
    return;
  }
  const ok = await confirmDialog({
    title: 'Pulihkan data dari backup?',
    message: `Seluruh data saat ini (siswa, bank soal, jadwal, nilai) akan diganti dengan isi ${chosen.name}. Tindakan ini tidak dapat dibatalkan.`,
    confirmLabel: 'Ya, Pulihkan Data',
    danger: true,
  });
  if (!ok) return;
  const form = new FormData();
  form.append('backup_file', chosen, chosen.name);
  setBusy(restore, true);
  progress.show(0, 0);
  status.textContent = 'Mengunggah berkas backup…';
  const showProgress = (sent, total) => {
    const percent = progress.show(sent, total);
    status.textContent = percent >= 100 ? 'Memulihkan database…' : `Mengunggah berkas backup… ${percent}%`;
  };
  try {
    const result = await uploadWithProgress('/api/admin/restore', form, { onProgress: showProgress, fallback: 'Gagal memulihkan data dari backup' });
    const message = result?.message || 'Database dan berkas CBT berhasil dipulihkan dari arsip backup. Halaman akan dimuat ulang.';
    status.textContent = message;
    status.classList.add('text-ok');
    toast(message, 'success');
    setTimeout(() => window.location.reload(), 1500);
  } catch (error) {
    status.textContent = error.message;
    status.classList.add('text-danger');
    progress.element.hidden = true;
    setBusy(restore, false);
  }
}
