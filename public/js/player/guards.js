// Lockdown: watches for the student leaving the exam and blocks the usual
// ways of copying it. Each detected event is handed to report(type, details).

export const VIOLATIONS = {
  tab_switch: 'Siswa terdeteksi berpindah tab browser!',
  window_blur: 'Jendela ujian kehilangan fokus (terdeteksi membuka aplikasi lain)!',
  fullscreen_exit: 'Siswa keluar dari mode layar penuh (fullscreen)!',
  split_screen: 'Terdeteksi mode layar terpisah (split-screen / floating app)!',
  screenshot_attempt: 'Terdeteksi upaya tangkapan layar (screenshot/print)!',
};

export function requestFullscreen() {
  const root = document.documentElement;
  if (document.fullscreenElement || !root.requestFullscreen) return;
  root.requestFullscreen().catch(() => {
    // Browsers allow full screen only after a user action: try again at the
    // student's next click or key.
    const retry = () => {
      window.removeEventListener('pointerdown', retry, true);
      window.removeEventListener('keydown', retry, true);
      if (!document.fullscreenElement) root.requestFullscreen().catch(() => {});
    };
    window.addEventListener('pointerdown', retry, true);
    window.addEventListener('keydown', retry, true);
  });
}

function isBlockedKey(event) {
  const key = String(event.key || '').toLowerCase();
  const ctrl = event.ctrlKey || event.metaKey;
  if (key === 'f12' || key === 'printscreen' || key === 'meta' || key === 'os') return true;
  if (ctrl && event.shiftKey && ['i', 'j', 'c'].includes(key)) return true;
  if (ctrl && ['u', 'p', 's', 'a', 'c', 'v'].includes(key)) return true;
  return false;
}

// Ctrl+P on the key press; print screen is reported on its release below.
function isPrintShortcut(event) {
  return (event.ctrlKey || event.metaKey) && String(event.key || '').toLowerCase() === 'p';
}

// state: { finished(), locked(), violationShown(), asking() }; report(type, details).
// asking() is true while the browser shows one of its own prompts (the
// camera permission), which takes the focus without the student leaving.
export function attachGuards(state, report) {
  const quietNow = () => state.finished() || state.violationShown() || state.locked() || Boolean(state.asking && state.asking());

  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden' && !state.finished() && !state.locked()) {
      report('tab_switch', VIOLATIONS.tab_switch);
    }
  });
  window.addEventListener('blur', () => {
    if (!quietNow()) report('window_blur', VIOLATIONS.window_blur);
  });
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && !quietNow()) report('fullscreen_exit', VIOLATIONS.fullscreen_exit);
  });
  window.addEventListener('resize', () => {
    const screenWidth = window.screen && window.screen.width;
    if (screenWidth && window.innerWidth < 0.7 * screenWidth && !quietNow()) {
      report('split_screen', VIOLATIONS.split_screen);
    }
  });

  const onKey = (event) => {
    if (isPrintShortcut(event) && !state.finished() && !state.locked()) {
      report('screenshot_attempt', VIOLATIONS.screenshot_attempt);
    }
    if (isBlockedKey(event)) {
      event.preventDefault();
      event.stopPropagation();
    }
  };
  document.addEventListener('keydown', onKey, true);
  // Print screen often arrives only as a key release.
  document.addEventListener('keyup', (event) => {
    if (String(event.key || '').toLowerCase() === 'printscreen') {
      event.preventDefault();
      if (!state.finished() && !state.locked()) report('screenshot_attempt', VIOLATIONS.screenshot_attempt);
    }
  }, true);

  for (const type of ['contextmenu', 'selectstart', 'dragstart', 'copy', 'cut', 'paste']) {
    document.addEventListener(type, (event) => {
      // Typing an answer still needs the caret placed in its own field.
      if (type === 'selectstart' && event.target instanceof Element && event.target.closest('input, textarea')) return;
      event.preventDefault();
    }, true);
  }
  document.documentElement.classList.add('pl-lockdown');
}
