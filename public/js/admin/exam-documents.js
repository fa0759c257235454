// The two documents printed around an exam: the attendance list, with a
// numbered signature line per student, and the official report with the
// counts and the names of the absent. Each is previewed in a dialog and
// printed through the browser.
import { request } from '../api.js';
import { el } from '../dom.js';
import { openModal, setBusy, toast } from '../ui.js';
import { letterhead } from './bank-sheet.js';
import { formatCount } from './format.js';
import { button, labelled, selectInput, setOptions, textInput } from './form.js';
import { printDocument } from './print.js';

const ALL_CLASSES = 'Semua';
export const DEFAULT_NOTES = 'Ujian berjalan tertib, aman, dan lancar tanpa kendala teknis.';
export const DEFAULT_SUPERVISOR = 'Pengawas Ruang';
export const DEFAULT_PROCTOR = 'Proktor Utama';

const weekdayFormat = new Intl.DateTimeFormat('id-ID', { weekday: 'long' });
const dateFormat = new Intl.DateTimeFormat('id-ID', { day: 'numeric', month: 'long', year: 'numeric' });

/** "Rabu" and "16 Desember 2026" for a day, in Indonesian. */
export function indonesianDay(day = new Date()) {
  return { weekday: weekdayFormat.format(day), date: dateFormat.format(day) };
}

function classesText(targetClasses) {
  const classes = String(targetClasses || '').split(',').map((c) => c.trim()).filter(Boolean);
  return classes.length ? classes.join(', ') : 'Semua Kelas';
}

function facts(rows) {
  const list = el('dl', 'sheet-meta');
  for (const [label, value] of rows) list.append(el('dt', '', label), el('dd', '', `: ${value}`));
  return list;
}

function signatureBlock(role, name) {
  const block = el('div', 'doc-sign-block');
  block.append(el('p', '', role), el('p', 'doc-sign-space'), el('p', 'doc-sign-name', name || '(...................................)'),
    el('p', 'text-sm', 'NIP. ...................................'));
  return block;
}

function signatures(day, blocks) {
  const wrap = el('div', 'doc-signatures');
  wrap.append(el('p', 'doc-sign-date', `${day.weekday}, ${day.date}`));
  const row = el('div', 'doc-sign-row');
  row.append(...blocks);
  wrap.append(row);
  return wrap;
}

// The signature column zigzags, as on paper lists: odd numbers sign on the
// left, even numbers further right, so neighbours never write over each other.
function signatureLine(number) {
  return el('span', `doc-sign-line ${number % 2 === 0 ? 'doc-sign-even' : ''}`, `${number}. ....................`);
}

/** The attendance list's printable pages. */
export function attendanceSheets(data, day = indonesianDay()) {
  const sheets = el('div', 'print-sheets');
  const page = el('div', 'print-page sheet-page doc-page');
  const students = Array.isArray(data.students) ? data.students : [];
  page.append(
    letterhead(data, 'DAFTAR HADIR PESERTA UJIAN BERBASIS KOMPUTER (CBT)'),
    facts([
      ['Nama Ujian', data.exam_title],
      ['Token', data.token],
      ['Bank Soal', data.bank_title || '-'],
      ['Durasi', `${formatCount(data.duration)} menit`],
      ['Kelas', classesText(data.target_classes)],
      ['Jumlah Peserta', `${formatCount(data.total_students)} siswa`],
      ['Hari / Tanggal', `${day.weekday}, ${day.date}`],
    ]),
  );
  const table = el('table', 'doc-table');
  const headRow = el('tr');
  for (const [name, className] of [['No', 'num'], ['No. Peserta', ''], ['Nama Lengkap Peserta', ''], ['Kelas', ''], ['Tanda Tangan', 'doc-sign-col'], ['Keterangan', '']]) {
    headRow.append(el('th', className, name));
  }
  const head = el('thead');
  head.append(headRow);
  const body = el('tbody');
  for (const student of students) {
    const row = el('tr');
    const sign = el('td');
    sign.append(signatureLine(student.no));
    row.append(el('td', 'num', String(student.no)), el('td', 'font-mono', student.nis), el('td', '', student.full_name || '-'),
      el('td', '', student.class_name || '-'), sign, el('td', '', student.status));
    body.append(row);
  }
  if (students.length === 0) {
    const row = el('tr');
    const cell = el('td', 'text-center', 'Tidak ada peserta terdaftar untuk kelas ini.');
    cell.colSpan = 6;
    row.append(cell);
    body.append(row);
  }
  table.append(head, body);
  page.append(table, signatures(day, [signatureBlock('Pengawas Ruang Ujian,'), signatureBlock('Proktor CBT,')]));
  sheets.append(page);
  return sheets;
}

/** The official report's printable page. */
export function officialReportSheets(data, { notes, supervisor, proctor }, day = indonesianDay()) {
  const sheets = el('div', 'print-sheets');
  const page = el('div', 'print-page sheet-page doc-page');
  const absent = Array.isArray(data.absent_students) ? data.absent_students : [];
  page.append(
    letterhead(data, 'BERITA ACARA PELAKSANAAN ASESMEN CBT'),
    el('p', 'doc-paragraph', `Pada hari ini ${day.weekday}, tanggal ${day.date}, telah dilaksanakan Asesmen Berbasis Komputer (CBT) dengan rincian sebagai berikut:`),
    facts([
      ['Nama Ujian', data.exam_title],
      ['Bank Soal', data.bank_title || '-'],
      ['Token', data.token],
      ['Durasi', `${formatCount(data.duration)} menit`],
      ['Peserta Terdaftar', `${formatCount(data.total_registered)} siswa`],
      ['Hadir', `${formatCount(data.total_present)} siswa`],
      ['Tidak Hadir', `${formatCount(data.total_absent)} siswa`],
    ]),
  );
  const absentBox = el('section', 'doc-section');
  if (absent.length) {
    const list = el('ol', 'doc-absent');
    list.append(...absent.map((entry) => el('li', '', entry)));
    absentBox.append(el('p', 'font-bold', 'Daftar Siswa Tidak Hadir / Absen:'), list);
  } else {
    absentBox.append(el('p', 'font-bold', 'Semua siswa terdaftar hadir mengikuti asesmen.'));
  }
  const notesBox = el('section', 'doc-section');
  notesBox.append(el('p', 'font-bold', 'Catatan Pelaksanaan:'), el('p', 'doc-notes', notes.trim() || '-'));
  page.append(absentBox, notesBox,
    el('p', 'doc-paragraph', 'Demikian berita acara ini dibuat dengan sebenarnya untuk dipergunakan sebagaimana mestinya.'),
    signatures(day, [signatureBlock('Pengawas Ruang Ujian,', supervisor.trim()), signatureBlock('Proktor CBT,', proctor.trim())]));
  sheets.append(page);
  return sheets;
}

function previewBox() {
  const preview = el('div', 'card-preview');
  // The preview scrolls: it takes the focus so a keyboard can scroll it too.
  preview.tabIndex = 0;
  preview.setAttribute('role', 'region');
  preview.setAttribute('aria-label', 'Pratinjau cetak');
  return preview;
}

function previewDialog(title, controls, printLabel) {
  const box = el('div', 'space-y-4');
  const print = button(printLabel, { kind: 'primary', iconName: 'fa-print' });
  print.disabled = true;
  const summary = el('p', 'text-sm text-ink-soft');
  summary.setAttribute('role', 'status');
  const bar = el('div', 'flex flex-wrap items-end justify-between gap-3');
  bar.append(controls, print);
  const preview = previewBox();
  box.append(bar, summary, preview);
  const modal = openModal({ title, content: box });
  modal.panel.classList.add('modal-wide', 'modal-print-preview');
  print.addEventListener('click', () => preview.firstElementChild && printDocument(preview.firstElementChild));
  return { modal, print, summary, preview };
}

export function openAttendanceList({ exam }) {
  const classFilter = selectInput({ name: 'class_name', options: [[ALL_CLASSES, 'Semua Kelas']] });
  const controls = labelled('Kelas', classFilter);
  controls.classList.add('min-w-48');
  const { print, summary, preview } = previewDialog(`Daftar Hadir: ${exam.title}`, controls, 'Cetak Daftar Hadir');

  const load = async () => {
    setBusy(print, true);
    let ok = false;
    try {
      const data = await request('/api/admin/print/attendance', {
        query: { exam_id: exam.id, class_name: classFilter.value }, fallback: 'Gagal memuat data daftar hadir',
      });
      preview.replaceChildren(attendanceSheets(data));
      summary.textContent = `${formatCount(data.total_students)} peserta pada daftar hadir`;
      ok = true;
    } catch (error) {
      toast(error.message, 'error');
    } finally {
      setBusy(print, false);
      print.disabled = !ok;
    }
  };
  classFilter.addEventListener('change', load);
  request('/api/admin/classes', { fallback: 'Gagal memuat daftar kelas' })
    .then((classes) => setOptions(classFilter, [[ALL_CLASSES, 'Semua Kelas'], ...(Array.isArray(classes) ? classes : [])]))
    .catch((error) => toast(error.message, 'error'));
  load();
}

export async function openOfficialReport({ exam }) {
  const notes = el('textarea', 'field min-h-20');
  notes.name = 'notes';
  notes.value = DEFAULT_NOTES;
  const supervisor = textInput({ name: 'supervisor', value: DEFAULT_SUPERVISOR });
  const proctor = textInput({ name: 'proctor', value: DEFAULT_PROCTOR });
  const controls = el('div', 'grid flex-1 gap-3 sm:grid-cols-2');
  const notesField = labelled('Catatan pelaksanaan', notes);
  notesField.classList.add('sm:col-span-2');
  controls.append(notesField, labelled('Nama pengawas ruang', supervisor), labelled('Nama proktor', proctor));
  const { modal, print, summary, preview } = previewDialog(`Berita Acara: ${exam.title}`, controls, 'Cetak Berita Acara');

  let data = null;
  const draw = () => data && preview.replaceChildren(officialReportSheets(data, { notes: notes.value, supervisor: supervisor.value, proctor: proctor.value }));
  for (const input of [notes, supervisor, proctor]) input.addEventListener('input', draw);
  setBusy(print, true);
  try {
    data = await request('/api/admin/print/official-report', { query: { exam_id: exam.id }, fallback: 'Gagal memuat data berita acara' });
    summary.textContent = `${formatCount(data.total_present)} hadir, ${formatCount(data.total_absent)} tidak hadir dari ${formatCount(data.total_registered)} peserta terdaftar`;
    draw();
  } catch (error) {
    toast(error.message, 'error');
    modal.close();
  } finally {
    setBusy(print, false);
    print.disabled = !data;
  }
}
