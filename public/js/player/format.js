// Times as the player shows them.

export function pad(n) { return String(n).padStart(2, '0'); }

// hh:mm:ss of a number of seconds.
export function clock(totalSeconds) {
  const s = Math.max(0, Math.floor(totalSeconds));
  return `${pad(Math.floor(s / 3600))}:${pad(Math.floor((s % 3600) / 60))}:${pad(s % 60)}`;
}

// mm:ss of a number of seconds.
export function minutesSeconds(totalSeconds) {
  const s = Math.max(0, Math.floor(totalSeconds));
  return `${pad(Math.floor(s / 60))}:${pad(s % 60)}`;
}

// hh:mm:ss of a moment, in the browser's time.
export function timeOfDay(date) {
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}
