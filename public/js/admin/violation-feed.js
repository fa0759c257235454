// The panel of the newest violation records (at most 50, newest first),
// kept in step by record id so a refresh adds the new ones without
// redrawing the panel or moving its scroll position.
import { el, icon } from '../dom.js';
import { keyedList } from './keyed-list.js';
import { violationLabel } from './monitoring-view.js';

const clock = new Intl.DateTimeFormat('id-ID', { hour: '2-digit', minute: '2-digit', second: '2-digit' });

function timeText(value) {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '-' : clock.format(date);
}

function build() {
  const item = el('li', 'violation-item');
  const head = el('div', 'flex items-baseline justify-between gap-2');
  const who = el('span', 'min-w-0 truncate font-semibold');
  const when = el('time', 'shrink-0 text-xs tabular-nums text-ink-soft');
  head.append(who, when);
  const what = el('p', 'text-xs');
  item.append(head, what);
  return { element: item, slots: [who, when, what] };
}

const parts = [
  { value: (v) => `${v.full_name}|${v.username}|${v.class_name}`, apply: (slot, v) => {
    slot.textContent = `${(v.full_name || '').trim() || v.username}${v.class_name ? ` (${v.class_name})` : ''}`;
  } },
  { value: (v) => v.created_at, apply: (slot, v) => {
    slot.textContent = timeText(v.created_at);
    slot.dateTime = v.created_at || '';
  } },
  { value: (v) => `${v.violation_type}|${v.details}`, apply: (slot, v) => {
    const type = el('span', 'font-semibold text-danger', violationLabel(v.violation_type));
    slot.replaceChildren(type, document.createTextNode(v.details ? ` — ${v.details}` : ''));
  } },
];

export function violationFeed() {
  const element = el('aside', 'card flex max-h-[70vh] min-w-0 flex-col');
  const headingId = 'violation-feed-title';
  element.setAttribute('aria-labelledby', headingId);
  const head = el('div', 'flex items-center gap-2 border-b border-line px-4 py-3');
  const title = el('h2', 'text-sm font-bold', 'Pelanggaran Terbaru');
  title.id = headingId;
  head.append(icon('fa-triangle-exclamation text-danger'), title);
  const list = el('ul', 'violation-list');
  list.tabIndex = 0;
  list.setAttribute('aria-label', 'Daftar pelanggaran terbaru');
  const empty = el('p', 'px-4 py-6 text-center text-sm text-ink-soft', 'Belum ada pelanggaran tercatat. Bagus!');
  element.append(head, list, empty);
  const items = keyedList({ container: list, keyOf: (v) => v.id, build, parts });
  return {
    element,
    show(records) {
      items.show(records);
      empty.hidden = records.length > 0;
      list.hidden = records.length === 0;
    },
    clear() {
      items.show([]);
      empty.hidden = false;
      list.hidden = true;
    },
  };
}
