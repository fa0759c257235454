// The exam form: one dialog for a new exam and for editing one, in standard
// mode (one bank) or multi-stage mode (the three fixed stages), with the
// exam's working time worked out as the stages are typed.
import { request } from '../api.js';
import { el } from '../dom.js';
import { openModal, toast } from '../ui.js';
import { formatCount } from './format.js';
import { button, dialogActions, labelled, selectInput, setOptions, statusLine, submitDialogForm, textInput } from './form.js';
import { DEFAULT_DURATION, STAGES, buildExamBody, buildStages } from './exam-payload.js';

const NO_BANK = ['', 'Pilih bank soal…'];

/** An RFC 3339 instant as the value of a datetime-local field, in the browser's zone. */
export function toLocalInput(text) {
  if (!text) return '';
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return '';
  const pad = (n) => String(n).padStart(2, '0');
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}T${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

function checkbox(labelText, name, checked, value = '1') {
  const label = el('label', 'flex items-center gap-3 text-sm font-semibold');
  const input = el('input', 'h-5 w-5 shrink-0');
  input.type = 'checkbox';
  input.name = name;
  input.value = value;
  input.checked = checked;
  label.append(input, el('span', '', labelText));
  return { label, input };
}

function numberInput(name, value, placeholder = '') {
  const input = textInput({ name, value: value === undefined || value === null ? '' : String(value), placeholder });
  input.inputMode = 'numeric';
  return input;
}

function modeChoice(value, text, checked) {
  const label = el('label', 'flex flex-1 items-start gap-3 rounded-xl border border-line p-3 text-sm');
  const radio = el('input', 'mt-1');
  radio.type = 'radio';
  radio.name = 'exam-mode';
  radio.value = value;
  radio.checked = checked;
  label.append(radio, el('span', 'font-semibold', text));
  return { label, radio };
}

function stageFields(stage, saved) {
  const box = el('fieldset', 'exam-stage rounded-xl border border-line p-3');
  box.dataset.stage = String(stage.order);
  const legend = el('legend', 'px-1 text-sm font-bold', `${stage.name} (${stage.label})`);
  const bank = selectInput({ name: `stage-${stage.order}-bank`, options: [NO_BANK] });
  const minutes = numberInput(`stage-${stage.order}-minutes`, saved?.duration_minutes, String(stage.minutes));
  const min = numberInput(`stage-${stage.order}-min`, saved?.min_duration_minutes || '', '0');
  const grid = el('div', 'grid gap-3 sm:grid-cols-3');
  grid.append(labelled('Durasi (menit)', minutes), labelled('Minimal (menit)', min));
  let pause = null;
  if (stage.hasBreak) {
    pause = numberInput(`stage-${stage.order}-break`, saved?.break_duration_minutes || '', '0');
    grid.append(labelled('Jeda sesudahnya (menit)', pause));
  }
  const bankWrap = labelled(`Bank soal ${stage.label}`, bank);
  bankWrap.classList.add('mb-3');
  box.append(legend, bankWrap, grid);
  return {
    box,
    bank,
    savedBank: saved ? String(saved.bank_id) : '',
    inputs: [minutes, min, pause].filter(Boolean),
    values: () => ({ bank_id: bank.value, minutes: minutes.value, min: min.value, break: pause ? pause.value : '' }),
  };
}

/**
 * Opens the form. `exam` is the exam being edited (as the list gives it), or
 * nothing for a new one.
 */
export function openExamForm({ exam = null, onSaved }) {
  const editing = Boolean(exam);
  const multistage = editing && Number(exam.is_multistage) === 1;
  const form = el('form', 'space-y-5');
  form.noValidate = true;

  const title = textInput({ name: 'title', value: exam?.title || '', placeholder: 'Penilaian Akhir Semester Matematika' });
  const token = textInput({ name: 'token', value: exam?.token || '', placeholder: 'Otomatis bila kosong' });
  token.maxLength = 6;
  token.classList.add('font-mono', 'uppercase', 'placeholder:font-sans', 'placeholder:normal-case');
  token.addEventListener('input', () => (token.value = token.value.toUpperCase()));
  const basics = el('div', 'grid gap-3 sm:grid-cols-[2fr_1fr]');
  basics.append(labelled('Judul ujian *', title), labelled('Token (6 karakter)', token, 'Kosongkan agar dibuat otomatis.'));

  const modeBox = el('fieldset');
  modeBox.append(el('legend', 'mb-2 text-sm font-semibold', 'Mode ujian'));
  const standard = modeChoice('standard', 'Standar — satu bank soal', !multistage);
  const multi = modeChoice('multistage', 'Multi-Stage — 3 tahap (Latihan, Soal Pokok, Survei)', multistage);
  const modeRow = el('div', 'flex flex-col gap-2 sm:flex-row');
  modeRow.append(standard.label, multi.label);
  modeBox.append(modeRow);

  const single = el('div', 'grid gap-3 sm:grid-cols-3');
  single.dataset.panel = 'standard';
  const bank = selectInput({ name: 'bank_id', options: [NO_BANK] });
  const duration = numberInput('duration_minutes', multistage ? DEFAULT_DURATION : exam?.duration_minutes ?? DEFAULT_DURATION);
  const minimum = numberInput('min_duration_minutes', multistage ? 0 : exam?.min_duration_minutes ?? 0);
  const bankWrap = labelled('Bank soal *', bank);
  bankWrap.classList.add('sm:col-span-3');
  single.append(bankWrap, labelled('Durasi ujian (menit)', duration), labelled('Waktu minimal (menit)', minimum));

  const staged = el('div', 'space-y-3');
  staged.dataset.panel = 'multistage';
  const savedStages = multistage ? exam.stages || [] : [];
  const stageRows = STAGES.map((stage) => stageFields(stage, savedStages.find((s) => Number(s.stage_order) === stage.order)));
  const derived = el('p', 'rounded-xl bg-brand-50 p-3 text-sm font-semibold text-brand-800');
  derived.setAttribute('aria-live', 'polite');
  derived.dataset.role = 'derived-duration';
  staged.append(...stageRows.map((row) => row.box), derived);

  const start = textInput({ name: 'start_time', type: 'datetime-local', value: toLocalInput(exam?.start_time) });
  const end = textInput({ name: 'end_time', type: 'datetime-local', value: toLocalInput(exam?.end_time) });
  const schedule = el('div', 'grid gap-3 sm:grid-cols-2');
  schedule.append(labelled('Waktu mulai', start, 'Kosongkan bila tanpa batas.'), labelled('Waktu selesai', end, 'Kosongkan bila tanpa batas.'));

  const classBox = el('fieldset');
  classBox.append(el('legend', 'mb-2 text-sm font-semibold', 'Kelas sasaran'),
    el('p', 'mb-2 text-xs text-ink-soft', 'Tidak ada yang dicentang berarti semua kelas boleh mengikuti.'));
  const classList = el('div', 'exam-class-list');
  classList.append(el('p', 'text-sm text-ink-soft', 'Memuat daftar kelas…'));
  classBox.append(classList);
  const chosenClasses = new Set(String(exam?.target_classes || '').split(',').map((c) => c.trim()).filter(Boolean));
  let classInputs = [];

  const flag = (key, fallback) => (editing ? Number(exam[key]) === 1 : fallback);
  const switches = [
    checkbox('Acak urutan soal', 'randomize_questions', flag('randomize_questions', true)),
    checkbox('Acak urutan pilihan jawaban', 'randomize_options', flag('randomize_options', true)),
    checkbox('Aktifkan kamera pengawas (webcam)', 'enable_webcam', flag('enable_webcam', false)),
    checkbox('Mode terkunci (layar penuh, catat pelanggaran)', 'enable_lockdown', flag('enable_lockdown', true)),
  ];
  const switchBox = el('fieldset', 'grid gap-3 sm:grid-cols-2');
  switchBox.append(el('legend', 'mb-2 text-sm font-semibold', 'Pengaturan sesi'), ...switches.map((s) => s.label));

  const status = statusLine();
  status.classList.add('font-semibold', 'text-danger');
  const cancel = button('Batal');
  const save = button(editing ? 'Simpan Perubahan' : 'Simpan Jadwal', { kind: 'primary', iconName: 'fa-floppy-disk', type: 'submit' });
  form.append(basics, modeBox, single, staged, schedule, classBox, switchBox, status, dialogActions(cancel, save));

  const modal = openModal({ title: editing ? 'Edit Jadwal Ujian' : 'Buat Jadwal Ujian', content: form });
  modal.panel.classList.add('modal-wide');
  cancel.addEventListener('click', () => modal.close());
  title.focus();

  const isMulti = () => multi.radio.checked;
  const showMode = () => {
    single.hidden = isMulti();
    staged.hidden = !isMulti();
  };
  const showDerived = () => {
    const { stages, duration: total, minimum: least } = buildStages(stageRows.map((row) => row.values()));
    derived.textContent = `Durasi ujian: ${formatCount(total)} menit (${stages.map((s) => s.duration_minutes).join(' + ')}) · Waktu minimal: ${formatCount(least)} menit`;
  };
  for (const choice of [standard, multi]) choice.radio.addEventListener('change', showMode);
  for (const row of stageRows) for (const input of row.inputs) input.addEventListener('input', showDerived);
  showMode();
  showDerived();
  loadChoices();

  async function loadChoices() {
    const [banks, classes] = await Promise.all([
      request('/api/admin/banks', { fallback: 'Gagal memuat bank soal' }).catch((error) => (toast(error.message, 'error'), [])),
      request('/api/admin/classes', { fallback: 'Gagal memuat daftar kelas' }).catch((error) => (toast(error.message, 'error'), [])),
    ]);
    const bankOptions = [NO_BANK, ...(Array.isArray(banks) ? banks : []).map((b) => [String(b.id), `${b.code} — ${b.title} (${formatCount(b.questions_count)} soal)`])];
    setOptions(bank, bankOptions, multistage ? '' : String(exam?.bank_id || ''));
    for (const row of stageRows) setOptions(row.bank, bankOptions, row.savedBank);
    drawClasses(Array.isArray(classes) ? classes : []);
  }

  function drawClasses(classes) {
    // A class the exam names that no student has any more stays tickable.
    const names = [...new Set([...classes, ...chosenClasses])].filter(Boolean);
    if (names.length === 0) {
      classList.replaceChildren(el('p', 'text-sm text-ink-soft', 'Belum ada kelas. Tambahkan siswa dengan kelasnya di menu Data Siswa.'));
      return;
    }
    classInputs = names.map((name) => checkbox(name, 'target_classes', chosenClasses.has(name), name));
    classList.replaceChildren(...classInputs.map((c) => c.label));
  }

  const values = () => ({
    title: title.value,
    token: token.value,
    description: exam?.description || '',
    start_time: start.value,
    end_time: end.value,
    is_active: editing ? exam.is_active : 1,
    randomize_questions: switches[0].input.checked,
    randomize_options: switches[1].input.checked,
    enable_webcam: switches[2].input.checked,
    enable_lockdown: switches[3].input.checked,
    target_classes: classInputs.filter((c) => c.input.checked).map((c) => c.input.value),
    is_multistage: isMulti(),
    bank_id: bank.value,
    duration_minutes: duration.value,
    min_duration_minutes: minimum.value,
    stages: stageRows.map((row) => row.values()),
  });

  submitDialogForm(form, {
    save,
    status,
    modal,
    send: () => {
      const { body, error } = buildExamBody(values());
      if (error) throw new Error(error);
      return editing
        ? request(`/api/admin/exams/${exam.id}`, { method: 'PUT', body, fallback: 'Gagal memperbarui jadwal ujian' })
        : request('/api/admin/exams', { method: 'POST', body, fallback: 'Gagal membuat jadwal ujian' });
    },
    done: (saved) => `Jadwal ujian ${saved?.title || title.value.trim()} berhasil ${editing ? 'diperbarui' : 'dibuat'} (token ${saved?.token || ''})`,
    onSaved,
  });
}
