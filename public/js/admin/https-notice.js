// The settings screen's word on HTTPS: browsers open the webcam only over
// HTTPS (or on the server's own machine), so exams with the webcam need it on
// the school network. Warns when such exams exist and the server has no
// certificate, and always points to the page that tells how student devices
// trust the school's certificate authority.
import { request } from '../api.js';
import { el, icon } from '../dom.js';

const TRUST_PAGE = '/sertifikat.html';

function trustLink() {
  const link = el('a', 'font-semibold underline underline-offset-2', 'Petunjuk sertifikat untuk perangkat siswa');
  link.href = TRUST_PAGE;
  link.target = '_blank';
  link.rel = 'noopener';
  return link;
}

function warningFor(count) {
  const box = el('div', 'flex items-start gap-3 rounded-xl border border-red-300 bg-red-50 p-4 text-sm text-red-900');
  box.id = 'https-warning';
  box.setAttribute('role', 'alert');
  const body = el('div', 'space-y-1');
  body.append(
    el('p', 'font-bold', `${count} ujian memakai webcam, tetapi server belum memakai HTTPS.`),
    el('p', '', 'Di komputer siswa browser menolak membuka kamera, sehingga foto pengawasan tidak diambil. '
      + 'Jalankan "taruvo tls-setup" di server, isi TLS_CERT_FILE dan TLS_KEY_FILE, lalu jalankan ulang server.'),
    el('p', '', ''),
  );
  body.lastChild.append(trustLink());
  box.append(icon('fa-video-slash mt-0.5'), body);
  return box;
}

function noteFor(https) {
  const note = el('p', 'flex items-center gap-2 text-sm text-ink-soft');
  note.id = 'https-note';
  note.append(icon(https ? 'fa-lock' : 'fa-lock-open'),
    document.createTextNode(https ? 'Server memakai HTTPS. ' : 'Server memakai HTTP biasa; ujian dengan webcam memerlukan HTTPS. '),
    trustLink());
  return note;
}

/** An element to put above the settings form; it fills itself once both answers are in. */
export function httpsNotice(signal) {
  const holder = el('div', 'mb-4');
  Promise.all([
    request('/api/settings', { signal }),
    request('/api/admin/exams', { signal }),
  ]).then(([settings, exams]) => {
    const https = settings && settings.tls_enabled === '1';
    const withWebcam = (Array.isArray(exams) ? exams : []).filter((exam) => Number(exam.enable_webcam) === 1).length;
    holder.append(!https && withWebcam > 0 ? warningFor(withWebcam) : noteFor(https));
  }).catch(() => {
    // the form below says when the settings cannot be read
  });
  return holder;
}
