// The webcam pictures of one exam session, newest first, each with its time;
// pictures taken at a violation are marked with a word and an icon.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { openModal } from '../ui.js';
import { formatCount } from './format.js';

const EVENT_LABELS = { start: 'Awal ujian', periodic: 'Berkala', violation: 'Pelanggaran' };

const takenAt = new Intl.DateTimeFormat('id-ID', {
  day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit', second: '2-digit',
});

function timeText(value) {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? String(value || '-') : takenAt.format(date);
}

function figure(snapshot, name) {
  const violation = snapshot.event_type === 'violation';
  const item = el('li', `snapshot-figure${violation ? ' is-violation' : ''}`);
  item.dataset.eventType = snapshot.event_type || '';
  const img = el('img');
  img.loading = 'lazy';
  img.decoding = 'async';
  img.src = snapshot.snapshot_url;
  const when = timeText(snapshot.created_at);
  img.alt = `Foto webcam ${name}, ${when}`;
  const caption = el('div', 'flex flex-wrap items-center justify-between gap-2 px-2.5 py-2 text-xs');
  const time = el('time', 'font-semibold tabular-nums', when);
  time.dateTime = snapshot.created_at || '';
  const kind = el('span', `badge ${violation ? 'bg-danger-soft text-danger' : 'bg-page text-ink-soft'}`);
  kind.append(icon(violation ? 'fa-triangle-exclamation' : 'fa-camera'), el('span', '', EVENT_LABELS[snapshot.event_type] || snapshot.event_type || '-'));
  caption.append(time, kind);
  item.append(img, caption);
  return item;
}

/**
 * Opens the gallery of a session.
 * @param {{session_id: number, username: string, full_name?: string}} session
 */
export function openSnapshotGallery(session) {
  const name = (session.full_name || '').trim() || session.username;
  const content = el('div', 'space-y-3');
  const summary = el('p', 'text-sm text-ink-soft', 'Memuat foto…');
  summary.setAttribute('role', 'status');
  const list = el('ul', 'snapshot-gallery');
  list.setAttribute('aria-label', `Foto webcam ${name}`);
  content.append(summary, list);
  const modal = openModal({ title: `Galeri Foto Webcam — ${name}`, content });
  modal.panel.classList.add('modal-gallery');
  request(`/api/admin/sessions/${session.session_id}/snapshots`, { fallback: 'Gagal memuat galeri foto' })
    .then((data) => {
      const snapshots = Array.isArray(data) ? data : [];
      if (snapshots.length === 0) {
        summary.textContent = 'Belum ada foto webcam untuk sesi ini. Foto muncul bila ujian memakai webcam dan peserta mengizinkan kamera.';
        return;
      }
      const marked = snapshots.filter((s) => s.event_type === 'violation').length;
      summary.textContent = `${formatCount(snapshots.length)} foto, terbaru di depan${marked ? `; ${formatCount(marked)} diambil saat pelanggaran` : ''}.`;
      list.replaceChildren(...snapshots.map((snapshot) => figure(snapshot, name)));
    })
    .catch((error) => {
      summary.textContent = error.message;
      summary.classList.add('text-danger', 'font-semibold');
    });
  return modal;
}
