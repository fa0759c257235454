// The header: exam and stage, the student, the stage stepper, the finish
// button's label and the proctors' message banner.
import { el, icon } from '../dom.js';

const $ = (id) => document.getElementById(id);
const STAGE_STEPS = ['Latihan', 'Ujian Pokok', 'Survei'];

export function isMultistage(session) {
  return Number(session.is_multistage) === 1;
}

export function stageOrder(session) {
  return Math.max(1, Number(session.current_stage_order) || 1);
}

// The number of stages; 3 when the session data does not say.
export function totalStages(session) {
  return Number(session.total_stages) > 0 ? Number(session.total_stages) : 3;
}

export function isLastStage(session) {
  return !isMultistage(session) || stageOrder(session) >= totalStages(session);
}

export function stageName(session) {
  return session.current_stage_name || `Tahap ${stageOrder(session)}`;
}

// "Full name (class)" from the login record, with the username standing in
// for a missing name and "Siswa" for a missing class.
export function studentLabel() {
  try {
    const student = JSON.parse(localStorage.getItem('cbt_student') || 'null');
    if (student && typeof student === 'object') {
      const name = String(student.full_name || '').trim() || String(student.username || '').trim();
      const className = String(student.class_name || '').trim() || 'Siswa';
      return `${name} (${className})`;
    }
  } catch {
    // a damaged record falls through to the other names
  }
  return sessionStorage.getItem('cbt_student_username') || 'Peserta';
}

export function drawHeader(session) {
  const title = isMultistage(session) ? `${session.exam_title} • ${stageName(session)}` : session.exam_title;
  $('exam-title').textContent = title || 'Ujian';
  document.title = `${title} — Taruvo`;
  $('student-name').querySelector('span').textContent = studentLabel();
  $('finish-label').textContent = isLastStage(session) ? 'Selesai Ujian' : `Selesai Tahap ${stageOrder(session)}`;

  const stepper = $('stepper');
  stepper.replaceChildren();
  stepper.hidden = !isMultistage(session);
  if (isMultistage(session)) {
    STAGE_STEPS.forEach((caption, position) => {
      const order = position + 1;
      const step = el('li', 'pl-step');
      const mark = el('span', 'pl-step-mark');
      // A done step says so in words after its caption; the tick is only seen.
      const done = order < stageOrder(session);
      if (done) {
        step.classList.add('is-done');
        mark.append(icon('fa-check'));
      } else {
        mark.textContent = String(order);
      }
      if (order === stageOrder(session)) {
        step.classList.add('is-active');
        step.setAttribute('aria-current', 'step');
      }
      step.append(mark, el('span', 'pl-step-caption', caption));
      if (done) step.append(el('span', 'sr-only', '(selesai)'));
      stepper.append(step);
    });
  }
}

export function showBroadcast(message) {
  const text = String(message ?? '').trim();
  $('broadcast-text').textContent = text;
  $('broadcast-banner').hidden = text === '';
}
