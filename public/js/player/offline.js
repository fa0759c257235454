// Reloading the exam without a network. Where the browser allows a service
// worker (HTTPS, or the server's own machine) the player's files are kept by
// /sw.js, so a reload during a network cut opens the exam again from the
// session and answers stored on this device. Where it does not (plain HTTP on
// the school network) nothing can bring the page back while the network is
// down, so the student is asked before leaving it with answers still waiting.
const CACHE_PREFIX = 'taruvo-player-';

/** Whether this page can have a service worker at all. */
export function canKeepPlayer() {
  return Boolean(window.isSecureContext && 'serviceWorker' in navigator);
}

// The worker only sees requests made once it runs: the files this page
// already loaded are handed to it to keep.
function loadedFiles() {
  const files = [window.location.pathname];
  for (const entry of performance.getEntriesByType('resource')) {
    const address = new URL(entry.name, window.location.href);
    if (address.origin === window.location.origin && !address.pathname.startsWith('/api/')) files.push(address.href);
  }
  return files;
}

function ask(worker, message) {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (event) => resolve(event.data);
    worker.postMessage(message, [channel.port2]);
  });
}

/**
 * Registers the worker for the player and has it keep the player's files.
 * Resolves true once a reload would work without the network.
 */
export async function keepPlayerForOffline() {
  if (!canKeepPlayer()) return false;
  try {
    // '/exam' covers /exam.html and its short address; no other page is touched.
    await navigator.serviceWorker.register('/sw.js', { scope: '/exam' });
    const registration = await navigator.serviceWorker.ready;
    if (!registration.active) return false;
    return (await ask(registration.active, { keep: loadedFiles() })) === 'kept';
  } catch {
    return false;
  }
}

/** Drops the kept files (at logout and when an exam is over). */
export async function forgetKeptPlayer() {
  try {
    if (!('caches' in window)) return;
    for (const name of await caches.keys()) {
      if (name.startsWith(CACHE_PREFIX)) await caches.delete(name);
    }
  } catch {
    // storage blocked: nothing was kept
  }
}

/**
 * Where no worker keeps the page, asks before a reload or a navigation while
 * the network is down and answers still wait for it. `waiting()` tells
 * whether that is so.
 */
export function warnBeforeLosingAnswers(waiting) {
  window.addEventListener('beforeunload', (event) => {
    if (!waiting()) return;
    event.preventDefault();
    event.returnValue = '';  // older browsers need a value to ask
  });
}
