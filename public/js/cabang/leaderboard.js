// Placeholder until the leaderboard view lands.
import { el } from '../dom.js';

export function mount(container) {
  container.append(el('p', 'text-ink-soft', 'Leaderboard sedang disiapkan.'));
  return { stop() {} };
}
