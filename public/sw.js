// The exam player's files, kept so that a reload while the network is down
// still opens the exam: the page, its scripts, styles, fonts and question
// pictures. The session and the answers come from this device's storage, not
// from here: API answers always go to the network and are never kept, so
// nothing one student received can be shown to another.
//
// The server writes its build into BUILD: a new build is a new worker with a
// new cache, and the old cache is dropped when it takes over.
const BUILD = '__TARUVO_BUILD__';
const PREFIX = 'taruvo-player-';
const CACHE = PREFIX + BUILD;

self.addEventListener('install', () => self.skipWaiting());

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// Files worth keeping: this server's own, except its API.
function keepable(url) {
  const address = new URL(url, self.location.origin);
  return address.origin === self.location.origin && !address.pathname.startsWith('/api/');
}

// The player's page is kept once, whatever session its address names.
function cacheKey(url) {
  const address = new URL(url, self.location.origin);
  if (address.pathname === '/exam.html' || address.pathname === '/exam' || address.pathname === '/exam/') return '/exam.html';
  return address.pathname + address.search;
}

async function store(key, response) {
  // Whole answers only: a range (206) or an error is not the file.
  if (response.status !== 200 || response.type !== 'basic') return;
  const cache = await caches.open(CACHE);
  await cache.put(key, response);
}

// The page tells which files it loaded before this worker could see them.
self.addEventListener('message', (event) => {
  const files = event.data && Array.isArray(event.data.keep) ? event.data.keep : [];
  const reply = (text) => { if (event.ports[0]) event.ports[0].postMessage(text); };
  event.waitUntil(Promise.all(files.filter(keepable).map(async (url) => {
    const response = await fetch(url, { cache: 'no-cache', credentials: 'same-origin' });
    await store(cacheKey(url), response);
  })).then(() => reply('kept'), () => reply('failed')));
});

// The network first, so a working network always brings the current files;
// the kept copy only when the network fails.
self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || !keepable(request.url) || request.headers.has('range')) return;
  event.respondWith((async () => {
    const key = cacheKey(request.url);
    try {
      const response = await fetch(request);
      event.waitUntil(store(key, response.clone()).catch(() => {}));
      return response;
    } catch (error) {
      const kept = await caches.match(key, { cacheName: CACHE });
      if (kept) return kept;
      throw error;
    }
  })());
});
