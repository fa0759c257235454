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

// Until the bank list arrives, an edited exam's select already holds the
// bank it has, so an early save keeps it.
function savedBankOptions(saved) {
  if (!saved || !(Number(saved.bank_id) > 0)) return [NO_BANK];
  const name = [saved.bank_code, saved.bank_title].filter((t) => String(t || '').trim()).join(' — ') || `Bank #${saved.bank_id}`;
  return [NO_BANK, [String(saved.bank_id), name]];
}

function stageFields(stage, saved) {
  const box = el('fieldset', 'exam-stage rounded-xl border border-line p-3');
  box.dataset.stage = String(stage.order);
  const legend = el('legend', 'px-1 text-sm font-bold', `${stage.name} (${stage.label})`);
  const bank = selectInput({ name: `stage-${stage.order}-bank`, options: savedBankOptions(saved), value: saved ? String(saved.bank_id) : '' });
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

function modeFields(multistage) {
  const box = el('fieldset');
  box.append(el('legend', 'mb-2 text-sm font-semibold', 'Mode ujian'));
  const standard = modeChoice('standard', 'Standar — satu bank soal', !multistage);
  const multi = modeChoice('multistage', 'Multi-Stage — 3 tahap (Latihan, Soal Pokok, Survei)', multistage);
  const row = el('div', 'flex flex-col gap-2 sm:flex-row');
  row.append(standard.label, multi.label);
  box.append(row);
  return { box, radios: [standard.radio, multi.radio], isMulti: () => multi.radio.checked };
}

// Standard mode: one bank with the exam's own working time and minimum.
function singleFields(exam, multistage) {
  const box = el('div', 'grid gap-3 sm:grid-cols-3');
  const own = multistage ? null : exam;
  const bank = selectInput({ name: 'bank_id', options: savedBankOptions(own), value: own ? String(own.bank_id) : '' });
  const duration = numberInput('duration_minutes', multistage ? DEFAULT_DURATION : exam?.duration_minutes ?? DEFAULT_DURATION);
  const minimum = numberInput('min_duration_minutes', multistage ? 0 : exam?.min_duration_minutes ?? 0);
  const bankWrap = labelled('Bank soal *', bank);
  bankWrap.classList.add('sm:col-span-3');
  box.append(bankWrap, labelled('Durasi ujian (menit)', duration), labelled('Waktu minimal (menit)', minimum));
  return {
    box,
    setBanks: (options) => setOptions(bank, options, multistage ? '' : String(exam?.bank_id || '')),
    values: () => ({ bank_id: bank.value, duration_minutes: duration.value, min_duration_minutes: minimum.value }),
  };
}

// Multi-stage mode: the three stages and, kept up to date as they are typed,
// the exam's working time and minimum that follow from them.
function stagePanel(exam, multistage) {
  const box = el('div', 'space-y-3');
  const saved = multistage ? exam.stages || [] : [];
  const rows = STAGES.map((stage) => stageFields(stage, saved.find((s) => Number(s.stage_order) === stage.order)));
  const derived = el('p', 'rounded-xl bg-brand-50 p-3 text-sm font-semibold text-brand-800');
  derived.setAttribute('aria-live', 'polite');
  derived.dataset.role = 'derived-duration';
  box.append(...rows.map((row) => row.box), derived);
  const values = () => rows.map((row) => row.values());
  const showDerived = () => {
    const { stages, duration, minimum } = buildStages(values());
    derived.textContent = `Durasi ujian: ${formatCount(duration)} menit (${stages.map((s) => s.duration_minutes).join(' + ')}) · Waktu minimal: ${formatCount(minimum)} menit`;
  };
  for (const row of rows) for (const input of row.inputs) input.addEventListener('input', showDerived);
  showDerived();
  return {
    box,
    setBanks: (options) => rows.forEach((row) => setOptions(row.bank, options, row.savedBank)),
    values,
  };
}

function scheduleFields(exam) {
  const start = textInput({ name: 'start_time', type: 'datetime-local', value: toLocalInput(exam?.start_time) });
  const end = textInput({ name: 'end_time', type: 'datetime-local', value: toLocalInput(exam?.end_time) });
  const box = el('div', 'grid gap-3 sm:grid-cols-2');
  box.append(labelled('Waktu mulai', start, 'Kosongkan bila tanpa batas.'), labelled('Waktu selesai', end, 'Kosongkan bila tanpa batas.'));
  return { box, values: () => ({ start_time: start.value, end_time: end.value }) };
}

function classPicker(exam) {
  const box = el('fieldset');
  box.append(el('legend', 'mb-2 text-sm font-semibold', 'Kelas sasaran'),
    el('p', 'mb-2 text-xs text-ink-soft', 'Tidak ada yang dicentang berarti semua kelas boleh mengikuti.'));
  const list = el('div', 'exam-class-list');
  list.append(el('p', 'text-sm text-ink-soft', 'Memuat daftar kelas…'));
  box.append(list);
  const chosen = new Set(String(exam?.target_classes || '').split(',').map((c) => c.trim()).filter(Boolean));
  let inputs = [];
  return {
    box,
    setClasses(classes) {
      // A class the exam names that no student has any more stays tickable.
      const names = [...new Set([...classes, ...chosen])].filter(Boolean);
      if (names.length === 0) {
        list.replaceChildren(el('p', 'text-sm text-ink-soft', 'Belum ada kelas. Tambahkan siswa dengan kelasnya di menu Data Siswa.'));
        return;
      }
      inputs = names.map((name) => checkbox(name, 'target_classes', chosen.has(name), name));
      list.replaceChildren(...inputs.map((c) => c.label));
    },
    // Before the list has loaded, the exam's own classes stay as they were.
    values: () => (inputs.length ? inputs.filter((c) => c.input.checked).map((c) => c.input.value) : [...chosen]),
  };
}

// A new exam starts shuffled and locked down, without the webcam.
function sessionSwitches(exam) {
  const flag = (key, fallback) => (exam ? Number(exam[key]) === 1 : fallback);
  const switches = [
    ['Acak urutan soal', 'randomize_questions', true],
    ['Acak urutan pilihan jawaban', 'randomize_options', true],
    ['Aktifkan kamera pengawas (webcam)', 'enable_webcam', false],
    ['Mode terkunci (layar penuh, catat pelanggaran)', 'enable_lockdown', true],
  ].map(([text, key, fallback]) => ({ key, ...checkbox(text, key, flag(key, fallback)) }));
  const box = el('fieldset', 'grid gap-3 sm:grid-cols-2');
  box.append(el('legend', 'mb-2 text-sm font-semibold', 'Pengaturan sesi'), ...switches.map((s) => s.label));
  return { box, values: () => Object.fromEntries(switches.map((s) => [s.key, s.input.checked])) };
}

// Banks and classes arrive separately: a slow one does not hold up the other.
function loadChoices(single, staged, classes) {
  request('/api/admin/banks', { fallback: 'Gagal memuat bank soal' })
    .then((list) => {
      const options = [NO_BANK, ...(Array.isArray(list) ? list : [])
        .map((b) => [String(b.id), `${b.code} — ${b.title} (${formatCount(b.questions_count)} soal)`])];
      single.setBanks(options);
      staged.setBanks(options);
    })
    .catch((error) => toast(error.message, 'error'));
  request('/api/admin/classes', { fallback: 'Gagal memuat daftar kelas' })
    .then((list) => classes.setClasses(Array.isArray(list) ? list : []))
    .catch((error) => toast(error.message, 'error'));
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

  const mode = modeFields(multistage);
  const single = singleFields(exam, multistage);
  const staged = stagePanel(exam, multistage);
  const schedule = scheduleFields(exam);
  const classes = classPicker(exam);
  const switches = sessionSwitches(exam);
  const status = statusLine();
  status.classList.add('font-semibold', 'text-danger');
  const cancel = button('Batal');
  const save = button(editing ? 'Simpan Perubahan' : 'Simpan Jadwal', { kind: 'primary', iconName: 'fa-floppy-disk', type: 'submit' });
  form.append(basics, mode.box, single.box, staged.box, schedule.box, classes.box, switches.box, status, dialogActions(cancel, save));

  const modal = openModal({ title: editing ? 'Edit Jadwal Ujian' : 'Buat Jadwal Ujian', content: form });
  modal.panel.classList.add('modal-wide');
  cancel.addEventListener('click', () => modal.close());
  title.focus();
  const showMode = () => {
    single.box.hidden = mode.isMulti();
    staged.box.hidden = !mode.isMulti();
  };
  for (const radio of mode.radios) radio.addEventListener('change', showMode);
  showMode();
  loadChoices(single, staged, classes);

  const values = () => ({
    title: title.value,
    token: token.value,
    description: exam?.description || '',
    is_active: editing ? exam.is_active : 1,
    ...schedule.values(),
    ...switches.values(),
    target_classes: classes.values(),
    is_multistage: mode.isMulti(),
    ...single.values(),
    stages: staged.values(),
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
