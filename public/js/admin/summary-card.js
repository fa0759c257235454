// A summary card of the report screens: an icon, a label, a large value and
// an optional detail line, filled in by the screen once its data is read.
import { el, icon } from '../dom.js';

export function summaryCard({ label, iconName, tone = 'bg-brand-50 text-brand-700' }) {
  const card = el('div', 'card flex items-center gap-4 p-4');
  const badge = el('div', `flex h-11 w-11 shrink-0 items-center justify-center rounded-2xl text-lg ${tone}`);
  badge.append(icon(iconName));
  const text = el('div', 'min-w-0');
  const value = el('p', 'truncate text-xl font-extrabold tabular-nums', '-');
  const detail = el('p', 'truncate text-xs text-ink-soft');
  text.append(el('h2', 'text-xs font-semibold uppercase tracking-wide text-ink-soft', label), value, detail);
  card.append(badge, text);
  return { card, value, detail };
}
