// The webcam of exams that ask for it: a small picture at the start, every
// three minutes and at every violation. When the camera cannot be opened the
// exam goes on without pictures, and start() says why so the student can be
// told.
const WIDTH = 320;
const HEIGHT = 240;

// Why the camera is off, as start() reports it ('on' when it works).
export const CAMERA_PROBLEMS = {
  // Browsers allow the camera only over HTTPS or on the server's own machine.
  insecure: 'Ujian ini memakai kamera, tetapi browser menolak membuka kamera karena alamat ujian tidak memakai HTTPS. '
    + 'Foto pengawasan tidak diambil. Lanjutkan ujian seperti biasa dan beri tahu pengawas.',
  denied: 'Izin kamera ditolak, jadi foto pengawasan tidak diambil. Izinkan kamera lewat ikon di bilah alamat lalu muat ulang '
    + 'halaman, atau beri tahu pengawas. Ujian tetap dapat dilanjutkan.',
  missing: 'Kamera tidak ditemukan di perangkat ini, jadi foto pengawasan tidak diambil. Beri tahu pengawas. '
    + 'Ujian tetap dapat dilanjutkan.',
  unavailable: 'Kamera tidak dapat dibuka (mungkin sedang dipakai aplikasi lain), jadi foto pengawasan tidak diambil. '
    + 'Beri tahu pengawas. Ujian tetap dapat dilanjutkan.',
};

/** The problem a getUserMedia error stands for. */
export function problemOf(error) {
  const name = error && error.name;
  if (name === 'NotAllowedError' || name === 'SecurityError' || name === 'PermissionDeniedError') return 'denied';
  if (name === 'NotFoundError' || name === 'OverconstrainedError' || name === 'DevicesNotFoundError') return 'missing';
  return 'unavailable';
}

export class Webcam {
  constructor(send) {
    this.send = send;  // (eventType, dataURL) => Promise
    this.stream = null;
    this.video = null;
    this.timers = [];
    this.asking = false;  // the browser's permission prompt is open
  }

  /** Opens the camera; resolves to 'on' or to a key of CAMERA_PROBLEMS. */
  async start(indicator) {
    if (!window.isSecureContext) return 'insecure';
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) return 'unavailable';
    this.asking = true;
    try {
      this.stream = await navigator.mediaDevices.getUserMedia({
        video: { facingMode: 'user', width: WIDTH, height: HEIGHT }, audio: false,
      });
    } catch (error) {
      console.warn('Kamera tidak dapat dibuka:', error && error.name);
      return problemOf(error);
    } finally {
      this.asking = false;
    }
    this.video = document.createElement('video');
    this.video.muted = true;
    this.video.playsInline = true;
    this.video.srcObject = this.stream;
    this.video.play().catch(() => {});
    if (indicator) indicator.hidden = false;
    this.timers.push(setTimeout(() => this.snapshot('start'), 3000));
    this.timers.push(setInterval(() => this.snapshot('periodic'), 180000));
    return 'on';
  }

  snapshot(eventType) {
    if (!this.video || !this.stream) return;
    try {
      const canvas = document.createElement('canvas');
      canvas.width = WIDTH;
      canvas.height = HEIGHT;
      canvas.getContext('2d').drawImage(this.video, 0, 0, WIDTH, HEIGHT);
      const picture = canvas.toDataURL('image/jpeg', 0.65);
      Promise.resolve(this.send(eventType, picture)).catch(() => {});
    } catch {
      // a frame that cannot be drawn is skipped
    }
  }

  stop() {
    for (const timer of this.timers) { clearTimeout(timer); clearInterval(timer); }
    this.timers = [];
    if (this.stream) for (const track of this.stream.getTracks()) track.stop();
    this.stream = null;
    this.video = null;
  }
}
