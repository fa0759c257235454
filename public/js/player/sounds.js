// Short signals made with the Web Audio API (no sound files to load).
let audio = null;

function context() {
  try {
    audio = audio || new (window.AudioContext || window.webkitAudioContext)();
    if (audio.state === 'suspended') audio.resume().catch(() => {});
    return audio;
  } catch {
    return null;  // no audio on this device: the screens still say everything
  }
}

function tone(frequency, startOffset, length, wave, volume) {
  const ctx = context();
  if (!ctx) return;
  const oscillator = ctx.createOscillator();
  const gain = ctx.createGain();
  oscillator.type = wave;
  oscillator.frequency.value = frequency;
  const start = ctx.currentTime + startOffset;
  gain.gain.setValueAtTime(volume, start);
  gain.gain.exponentialRampToValueAtTime(0.001, start + length);
  oscillator.connect(gain).connect(ctx.destination);
  oscillator.start(start);
  oscillator.stop(start + length + 0.02);
}

// Two short saw-tooth beeps: a violation or a lock.
export function playAlarm() {
  tone(950, 0, 0.18, 'sawtooth', 0.25);
  tone(1200, 0.24, 0.18, 'sawtooth', 0.25);
}

// Two notes: a message or more time from the proctor.
export function playChime() {
  tone(660, 0, 0.25, 'sine', 0.2);
  tone(880, 0.22, 0.35, 'sine', 0.2);
}

// Three rising notes: the lock was lifted.
export function playUnlockChime() {
  tone(523, 0, 0.2, 'sine', 0.2);
  tone(659, 0.18, 0.2, 'sine', 0.2);
  tone(784, 0.36, 0.35, 'sine', 0.2);
}
