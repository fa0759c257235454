// Dialogs of the students screen: add one student, reset a password, and
// import a list from a file or from pasted CSV text.
import { request } from '../api.js';
import { el } from '../dom.js';
import { openModal, setBusy, toast } from '../ui.js';
import { formatCount } from './format.js';
import { button, dialogActions, labelled, selectInput, statusLine, textInput, submitDialogForm } from './form.js';

const SESSIONS = ['Sesi 1', 'Sesi 2', 'Sesi 3'];

// --- Add ----------------------------------------------------------------------

export function openAddStudent({ regions, onSaved }) {
  const form = el('form', 'grid gap-3 sm:grid-cols-2');
  form.noValidate = true;
  const fields = {
    username: textInput({ name: 'username' }),
    full_name: textInput({ name: 'full_name' }),
    class_name: textInput({ name: 'class_name', placeholder: 'XII IPA 1' }),
    session_group: selectInput({ name: 'session_group', options: SESSIONS }),
    gender: selectInput({ name: 'gender', options: [['', '-'], ['L', 'Laki-laki (L)'], ['P', 'Perempuan (P)']] }),
    nisn: textInput({ name: 'nisn' }),
    school: textInput({ name: 'school', placeholder: 'Kosongkan untuk nama sekolah di pengaturan' }),
    cabang: selectInput({ name: 'cabang', options: [['', 'Pusat / Wilayah'], ...regions] }),
    password: textInput({ name: 'password', autocomplete: 'new-password' }),
  };
  fields.username.required = true;
  form.append(
    labelled('NIS / Username *', fields.username),
    labelled('Nama Lengkap', fields.full_name),
    labelled('Kelas', fields.class_name),
    labelled('Sesi', fields.session_group),
    labelled('Jenis Kelamin', fields.gender),
    labelled('NISN', fields.nisn),
    labelled('Sekolah', fields.school),
    labelled('Kabupaten / Kota', fields.cabang),
    labelled('Password', fields.password, 'Kosongkan untuk memakai password bawaan siswa.'),
  );
  const status = statusLine();
  status.classList.add('sm:col-span-2', 'text-danger', 'font-semibold');
  const cancel = button('Batal');
  const save = button('Simpan Siswa', { kind: 'primary', iconName: 'fa-floppy-disk', type: 'submit' });
  const actions = dialogActions(cancel, save);
  actions.classList.add('sm:col-span-2');
  form.append(status, actions);

  const modal = openModal({ title: 'Tambah Siswa', content: form });
  modal.panel.classList.add('modal-wide');
  fields.username.focus();
  cancel.addEventListener('click', () => modal.close());
  submitDialogForm(form, {
    save,
    status,
    modal,
    send: () => {
      const body = {};
      for (const [key, input] of Object.entries(fields)) if (key !== 'password') body[key] = input.value;
      // A blank password is sent blank: the server applies its default.
      body.password_hash = fields.password.value;
      return request('/api/admin/students', { method: 'POST', body, fallback: 'Gagal menambahkan siswa' });
    },
    done: (result) => result?.message || 'Siswa berhasil ditambahkan',
    onSaved: () => onSaved(),
  });
}

// --- Reset password -------------------------------------------------------------

export function openResetPassword({ student, onSaved }) {
  const form = el('form', 'space-y-4');
  form.noValidate = true;
  const password = textInput({ name: 'new_password', autocomplete: 'new-password' });
  form.append(
    el('p', 'text-sm text-ink-soft', `Siswa: ${student.full_name || student.username} (${student.username})`),
    labelled('Password baru', password, 'Kosongkan untuk memakai password bawaan siswa.'),
  );
  const status = statusLine();
  status.classList.add('text-danger', 'font-semibold');
  const cancel = button('Batal');
  const save = button('Reset Password', { kind: 'primary', iconName: 'fa-key', type: 'submit' });
  form.append(status, dialogActions(cancel, save));
  const modal = openModal({ title: 'Reset Password Siswa', content: form });
  password.focus();
  cancel.addEventListener('click', () => modal.close());
  submitDialogForm(form, {
    save,
    status,
    modal,
    send: () =>
      request(`/api/admin/students/${student.id}/reset-password`, {
        method: 'POST',
        body: { new_password: password.value },
        fallback: 'Gagal mereset password siswa',
      }),
    done: (result) => result?.message || 'Password siswa berhasil direset',
    onSaved: () => onSaved(),
  });
}

// --- Import ---------------------------------------------------------------------

/** "1.234 siswa diimpor" from the server's answer. */
export function importResultText(result) {
  return `${formatCount(result?.imported_count)} siswa diimpor`;
}

export function openImportStudents({ onImported }) {
  const box = el('div', 'space-y-4');
  box.append(el('p', 'text-sm text-ink-soft',
    'Pilih berkas Excel (.xlsx) atau CSV, atau tempel teks CSV. Siswa dengan username yang sudah ada akan diperbarui.'));
  const file = el('input', 'field');
  file.type = 'file';
  file.accept = '.xlsx,.xlsm,.csv,text/csv';
  const pasted = el('textarea', 'field min-h-32 font-mono text-sm');
  pasted.placeholder = 'NIS;Nama;Kelas\n1001;Budi Santoso;XII IPA 1';
  box.append(labelled('Berkas Excel / CSV', file), labelled('Atau tempel teks CSV', pasted));
  const status = statusLine();
  status.classList.add('font-semibold');
  const cancel = button('Tutup');
  const start = button('Mulai Import', { kind: 'primary', iconName: 'fa-file-import' });
  box.append(status, dialogActions(cancel, start));
  const modal = openModal({ title: 'Import Data Siswa', content: box });
  cancel.addEventListener('click', () => modal.close());

  start.addEventListener('click', async () => {
    const chosen = file.files && file.files[0];
    const text = pasted.value.trim();
    status.className = 'text-sm font-semibold';
    if (!chosen && !text) {
      status.textContent = 'Pilih berkas atau tempel teks CSV terlebih dahulu.';
      status.classList.add('text-danger');
      return;
    }
    let body;
    if (chosen) {
      body = new FormData();
      body.append('file', chosen, chosen.name);
    } else {
      body = new Blob([text], { type: 'text/csv' });
    }
    setBusy(start, true);
    status.textContent = 'Sedang mengimpor data siswa…';
    try {
      const result = await request('/api/admin/students/import', { method: 'POST', body, fallback: 'Gagal mengimpor data siswa' });
      status.textContent = importResultText(result);
      status.classList.add('text-ok');
      toast(importResultText(result), 'success');
      file.value = '';
      pasted.value = '';
      onImported();
    } catch (error) {
      status.textContent = error.message;
      status.classList.add('text-danger');
    } finally {
      setBusy(start, false);
    }
  });
}
