// The webcam of exams that ask for it: a small picture at the start, every
// three minutes and at every violation. Every failure is only logged: the
// exam goes on without pictures.
const WIDTH = 320;
const HEIGHT = 240;

export class Webcam {
  constructor(send) {
    this.send = send;  // (eventType, dataURL) => Promise
    this.stream = null;
    this.video = null;
    this.timers = [];
    this.asking = false;  // the browser's permission prompt is open
  }

  async start(indicator) {
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) return;
    this.asking = true;
    try {
      this.stream = await navigator.mediaDevices.getUserMedia({
        video: { facingMode: 'user', width: WIDTH, height: HEIGHT }, audio: false,
      });
    } catch (error) {
      console.warn('Kamera tidak dapat dibuka:', error && error.name);
      return;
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
