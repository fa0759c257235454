// How one exam session looks on the monitoring screen: its row in the table
// and its card in the webcam grid, both drawn part by part (keyed-list.js)
// so a refresh only rewrites what changed. Buttons look up the session by id
// when clicked, so they always act on the newest data.
import { el, icon } from '../dom.js';
import { formatCount } from './format.js';

export const STATUS = {
  in_progress: { label: 'Mengerjakan', icon: 'fa-pen', tone: 'bg-info-soft text-info' },
  locked: { label: 'Terkunci', icon: 'fa-lock', tone: 'bg-danger-soft text-danger' },
  completed: { label: 'Selesai', icon: 'fa-circle-check', tone: 'bg-ok-soft text-ok' },
  paused: { label: 'Dijeda', icon: 'fa-pause', tone: 'bg-warn-soft text-warn' },
  abandoned: { label: 'Ditinggalkan', icon: 'fa-door-open', tone: 'bg-page text-ink-soft' },
};

const VIOLATION_LABELS = {
  tab_switch: 'Pindah tab',
  window_blur: 'Keluar jendela',
  fullscreen_exit: 'Keluar layar penuh',
  split_screen: 'Layar terbagi',
  screenshot_attempt: 'Tangkapan layar',
};

export function violationLabel(type) {
  return VIOLATION_LABELS[type] || type || '-';
}

export function displayName(session) {
  return (session.full_name || '').trim() || session.username;
}

/** The status badge: colour, icon and word, so it reads without colour too. */
export function statusBadge(status) {
  const known = STATUS[status] || { label: status || '-', icon: 'fa-circle-question', tone: 'bg-page text-ink-soft' };
  const badge = el('span', `badge ${known.tone}`);
  badge.append(icon(known.icon), el('span', '', known.label));
  return badge;
}

// Status, progress and violations come right after the name, so a phone
// shows them before the table has to be scrolled sideways.
export const TABLE_COLUMNS = [
  { head: '' },
  { head: 'Peserta' },
  { head: 'Status' },
  { head: 'Progres', className: 'num' },
  { head: 'Pelanggaran', className: 'num' },
  { head: 'Kelas / Sekolah' },
  { head: 'Tambahan Waktu', className: 'num' },
  { head: 'Alamat IP' },
  { head: 'Nilai', className: 'num' },
  { head: 'Aksi' },
];

function tickBox(session, handlers) {
  const box = el('input');
  box.type = 'checkbox';
  box.dataset.tick = '';
  box.addEventListener('change', () => handlers.onTick(session.session_id, box.checked));
  return box;
}

function applyTick(box, session, handlers) {
  box.checked = handlers.isTicked(session.session_id);
  box.setAttribute('aria-label', `Pilih sesi ${displayName(session)} (${session.username})`);
}

function actionButton(iconName, className = 'icon-button') {
  const node = el('button', className);
  node.type = 'button';
  node.append(icon(iconName));
  return node;
}

/** The row buttons: the snapshot gallery, lock or unlock, and all other actions. */
function rowActions(session, handlers) {
  const cell = el('td', 'whitespace-nowrap');
  const gallery = actionButton('fa-camera');
  gallery.dataset.action = 'gallery';
  gallery.addEventListener('click', () => handlers.onGallery(session.session_id));
  const lock = actionButton('fa-lock');
  lock.dataset.action = 'lock';
  lock.addEventListener('click', () => handlers.onLockToggle(session.session_id));
  const more = actionButton('fa-ellipsis');
  more.dataset.action = 'more';
  more.addEventListener('click', () => handlers.onMore(session.session_id));
  cell.append(gallery, lock, more);
  return cell;
}

function applyRowActions(cell, session) {
  const name = displayName(session);
  const [gallery, lock, more] = cell.children;
  gallery.setAttribute('aria-label', `Galeri foto ${name}`);
  gallery.title = 'Galeri foto webcam';
  const locked = session.status === 'locked';
  lock.replaceChildren(icon(locked ? 'fa-lock-open' : 'fa-lock'));
  lock.setAttribute('aria-label', `${locked ? 'Buka kunci' : 'Kunci'} ${name}`);
  lock.title = locked ? 'Buka kunci sesi' : 'Kunci sesi';
  lock.disabled = session.status === 'completed';
  more.setAttribute('aria-label', `Aksi lain untuk ${name}`);
  more.title = 'Aksi lain';
}

function progressText(session) {
  return `${formatCount(session.answered_count)}/${formatCount(session.total_questions)}`;
}

function applyProgress(cell, session) {
  const total = Number(session.total_questions) || 0;
  const percent = total ? Math.min(100, Math.round((Number(session.answered_count) / total) * 100)) : 0;
  const bar = el('span', 'mini-progress');
  bar.setAttribute('aria-hidden', 'true');
  const fill = el('span');
  fill.style.width = `${percent}%`;
  bar.append(fill);
  cell.replaceChildren(el('span', '', progressText(session)), bar);
}

function applyViolations(cell, session) {
  const count = Number(session.violations_count) || 0;
  const value = el('span', count ? 'font-bold text-danger' : '', formatCount(count));
  cell.replaceChildren(value);
  if (count && session.latest_violation_type) {
    const latest = el('span', 'block text-xs text-ink-soft', violationLabel(session.latest_violation_type));
    if (session.latest_violation_details) latest.title = session.latest_violation_details;
    cell.append(latest);
  }
}

function extraTimeText(session) {
  const minutes = Number(session.extra_time_minutes) || 0;
  return minutes ? `+${formatCount(minutes)} menit` : '-';
}

const score = new Intl.NumberFormat('id-ID', { maximumFractionDigits: 2 });

/** The table's parts, in column order; each knows its value and how to draw it. */
export function tableParts(handlers) {
  return [
    { value: (s) => `${handlers.isTicked(s.session_id)}|${s.full_name}|${s.username}`, apply: (td, s) => applyTick(td.firstChild, s, handlers) },
    { value: (s) => `${s.full_name}|${s.username}`, apply: (td, s) => td.replaceChildren(el('span', 'block font-semibold', displayName(s)), el('span', 'block font-mono text-xs text-ink-soft', s.username)) },
    { value: (s) => s.status, apply: (td, s) => td.replaceChildren(statusBadge(s.status)) },
    { value: (s) => progressText(s), apply: applyProgress },
    { value: (s) => `${s.violations_count}|${s.latest_violation_type || ''}|${s.latest_violation_details || ''}`, apply: applyViolations },
    { value: (s) => `${s.class_name}|${s.school}`, apply: (td, s) => td.replaceChildren(el('span', 'block', s.class_name || '-'), el('span', 'block text-xs text-ink-soft', s.school || '-')) },
    { value: (s) => String(s.extra_time_minutes), apply: (td, s) => { td.textContent = extraTimeText(s); } },
    { value: (s) => s.ip_address, apply: (td, s) => { td.textContent = s.ip_address || '-'; } },
    { value: (s) => String(s.total_score), apply: (td, s) => { td.textContent = score.format(Number(s.total_score) || 0); } },
    { value: (s) => `${s.status}|${s.full_name}`, apply: applyRowActions },
  ];
}

export function buildRow(session, handlers) {
  const tr = el('tr');
  tr.dataset.sessionId = String(session.session_id);
  const tick = el('td');
  tick.append(tickBox(session, handlers));
  const cells = [tick];
  for (const column of TABLE_COLUMNS.slice(1, -1)) cells.push(el('td', column.className || ''));
  cells.push(rowActions(session, handlers));
  tr.append(...cells);
  return { element: tr, slots: cells };
}

// --- Webcam grid -------------------------------------------------------------

function applySnapshot(frame, session) {
  if (!session.latest_snapshot_url) {
    const none = el('div', 'webcam-none');
    none.append(icon('fa-video-slash text-2xl'), el('span', 'text-xs', 'Belum ada foto'));
    frame.replaceChildren(none);
    return;
  }
  const img = el('img');
  img.loading = 'lazy';
  img.decoding = 'async';
  img.alt = `Foto webcam terakhir ${displayName(session)}`;
  img.src = session.latest_snapshot_url;
  frame.replaceChildren(img);
}

export function gridParts(handlers) {
  return [
    { value: (s) => s.latest_snapshot_url || '', apply: applySnapshot },
    { value: (s) => `${handlers.isTicked(s.session_id)}|${s.full_name}|${s.username}`, apply: (label, s) => {
      applyTick(label.firstChild, s, handlers);
      label.lastChild.textContent = displayName(s);
    } },
    { value: (s) => `${s.username}|${s.class_name}`, apply: (line, s) => { line.textContent = `${s.username} • ${s.class_name || '-'}`; } },
    { value: (s) => s.status, apply: (slot, s) => slot.replaceChildren(statusBadge(s.status)) },
    { value: (s) => `${s.violations_count}|${s.answered_count}|${s.total_questions}`, apply: (slot, s) => {
      const count = Number(s.violations_count) || 0;
      slot.replaceChildren(
        el('span', '', `Progres ${progressText(s)}`),
        el('span', count ? 'font-bold text-danger' : '', `${formatCount(count)} pelanggaran`),
      );
    } },
    { value: (s) => `${s.status}|${s.full_name}`, apply: (slot, s) => applyRowActions(slot, s) },
  ];
}

export function buildCard(session, handlers) {
  const card = el('li', 'webcam-card');
  card.dataset.sessionId = String(session.session_id);
  const frame = el('div', 'webcam-frame');
  const label = el('label', 'flex min-w-0 items-center gap-2 font-semibold');
  const name = el('span', 'truncate');
  label.append(tickBox(session, handlers), name);
  const line = el('p', 'truncate font-mono text-xs text-ink-soft');
  const status = el('div');
  const figures = el('p', 'flex flex-wrap justify-between gap-x-3 text-xs');
  const actions = rowActions(session, handlers);
  const actionsBox = el('div', 'ml-auto flex justify-end');
  actionsBox.append(...actions.children);
  const body = el('div', 'space-y-1.5 p-3');
  const head = el('div', 'flex flex-wrap items-center justify-between gap-1');
  head.append(status, actionsBox);
  body.append(label, line, head, figures);
  card.append(frame, body);
  return { element: card, slots: [frame, label, line, status, figures, actionsBox] };
}
