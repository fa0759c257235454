// A refresh on a timer that runs only while its screen is open and the
// browser tab is visible: a proctor's laptop with twenty hidden tabs should
// not keep asking the server for lists nobody looks at. On return to the tab
// it refreshes at once and carries on.
//
// The next round is planned when the previous one has ended, so a slow
// server never has two rounds of the same list in flight.

/**
 * @param {{every: number, run: (signal: AbortSignal) => Promise<void>}} options
 *   `run` does one round; its errors are its own business (the poller only
 *   keeps going).
 * @returns {{start: () => void, stop: () => void, now: () => Promise<void>}}
 */
export function livePoll({ every, run }) {
  let timer = 0;
  let running = false;
  let inFlight = null; // {abort, promise}
  let followUp = null; // a round asked for while one runs

  const visible = () => document.visibilityState === 'visible';

  function plan() {
    clearTimeout(timer);
    timer = 0;
    if (running && visible()) timer = setTimeout(round, every);
  }

  async function round() {
    clearTimeout(timer);
    timer = 0;
    if (!running) return;
    if (inFlight) {
      // Asked for while a round runs (a new exam chosen, an action done):
      // one more round follows, and the caller waits for that one.
      if (!followUp) followUp = inFlight.promise.then(() => {
        followUp = null;
        return round();
      });
      return followUp;
    }
    const abort = new AbortController();
    const promise = (async () => {
      try {
        await run(abort.signal);
      } catch {
        // run reports its own failures; the timer carries on regardless
      }
    })();
    inFlight = { abort, promise };
    await promise;
    inFlight = null;
    plan();
  }

  function onVisibility() {
    if (!running) return;
    if (visible()) round();
    else {
      clearTimeout(timer);
      timer = 0;
    }
  }

  return {
    start() {
      if (running) return;
      running = true;
      document.addEventListener('visibilitychange', onVisibility);
      if (visible()) round();
    },
    stop() {
      running = false;
      clearTimeout(timer);
      timer = 0;
      document.removeEventListener('visibilitychange', onVisibility);
      if (inFlight) inFlight.abort.abort();
    },
    /**
     * A round now (a manual refresh, a new exam, after an action); the timer
     * restarts from it. Resolves when a round that began after this call has ended.
     */
    now() {
      return round() || Promise.resolve();
    },
  };
}
