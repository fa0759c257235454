// The screens that are not in this version of the portal yet: a short
// notice in place of the screen, nothing to start or stop.
import { el, icon } from '../dom.js';

export function mountPending(container, screen) {
  const box = el('div', 'card flex flex-col items-center gap-3 px-6 py-12 text-center');
  const badge = el('div', 'flex h-14 w-14 items-center justify-center rounded-full bg-brand-50 text-2xl text-brand-700');
  badge.append(icon(screen.icon));
  box.append(
    badge,
    el('h2', 'text-lg font-bold', `${screen.label} segera hadir`),
    el('p', 'max-w-md text-sm text-ink-soft', 'Layar ini sedang disiapkan dan akan tersedia pada pembaruan berikutnya. Sementara itu, gunakan menu lain di samping.'),
  );
  container.replaceChildren(box);
  return { stop() {} };
}
