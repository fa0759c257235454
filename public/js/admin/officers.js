// Regional officers: the accounts of the monitoring portal, each bound to a
// region ("Semua Kabupaten / Kota" sees every region).
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { confirmDialog, openModal, toast } from '../ui.js';
import { cellText } from './format.js';
import { button, dialogActions, labelled, selectInput, statusLine, textInput, submitDialogForm } from './form.js';

const ALL_REGIONS = 'Semua Kabupaten / Kota';
const COLUMNS = ['Username', 'Nama Lengkap', 'Wilayah', 'Aksi'];

export function mount(container) {
  const abort = new AbortController();
  let regions = [];
  const toolbar = el('div', 'mb-4 flex flex-wrap items-center justify-between gap-3');
  toolbar.append(el('p', 'max-w-2xl text-sm text-ink-soft',
    'Pengawas wilayah memantau kehadiran sekolah di wilayahnya melalui Portal Pengawas Wilayah.'));
  const add = button('Tambah Pengawas', { kind: 'primary', iconName: 'fa-user-plus' });
  toolbar.append(add);
  const wrap = el('div', 'data-table-wrap');
  const table = el('table', 'data-table');
  table.setAttribute('aria-label', 'Daftar akun pengawas wilayah');
  const headRow = el('tr');
  headRow.append(...COLUMNS.map((name) => el('th', '', name)));
  const head = el('thead');
  head.append(headRow);
  const body = el('tbody');
  table.append(head, body);
  wrap.append(table);
  container.append(toolbar, wrap);

  const message = (text, failed = false) => {
    const row = el('tr');
    const cell = el('td', `py-8 text-center ${failed ? 'font-semibold text-danger' : 'text-ink-soft'}`, text);
    cell.colSpan = COLUMNS.length;
    row.append(cell);
    body.replaceChildren(row);
  };

  const load = async () => {
    try {
      const list = await request('/api/admin/regional-officers', { signal: abort.signal, fallback: 'Gagal memuat akun pengawas wilayah' });
      const officers = Array.isArray(list) ? list : [];
      if (officers.length === 0) {
        message('Belum ada akun pengawas wilayah. Tambahkan dengan tombol Tambah Pengawas.');
        return;
      }
      body.replaceChildren(...officers.map((officer) => officerRow(officer, load)));
    } catch (error) {
      if (error.name !== 'AbortError') message(error.message, true);
    }
  };

  request('/api/admin/students/filters', { signal: abort.signal, fallback: 'Gagal memuat daftar wilayah' })
    .then((data) => (regions = data?.cabangs || []))
    .catch((error) => {
      // Officers can still be added, for every region; the list says why it is short.
      if (error.name !== 'AbortError') toast(error.message, 'error');
    });
  add.addEventListener('click', () => openAddOfficer({ regions, onSaved: load }));
  message('Memuat…');
  load();
  return { stop: () => abort.abort() };
}

function officerRow(officer, reload) {
  const row = el('tr');
  row.dataset.officerId = String(officer.id);
  const actions = el('td');
  const reset = el('button', 'icon-button');
  reset.type = 'button';
  reset.setAttribute('aria-label', `Ganti password ${officer.username}`);
  reset.title = 'Ganti password';
  reset.append(icon('fa-key'));
  reset.addEventListener('click', () => openResetOfficer(officer));
  const remove = el('button', 'icon-button danger');
  remove.type = 'button';
  remove.setAttribute('aria-label', `Hapus ${officer.username}`);
  remove.title = 'Hapus akun';
  remove.append(icon('fa-trash-can'));
  remove.addEventListener('click', async () => {
    const ok = await confirmDialog({
      title: 'Hapus akun pengawas?',
      message: `Akun ${officer.username} tidak dapat lagi masuk ke Portal Pengawas Wilayah.`,
      confirmLabel: 'Hapus akun',
      danger: true,
    });
    if (!ok) return;
    try {
      const result = await request(`/api/admin/regional-officers/${officer.id}`, { method: 'DELETE', fallback: 'Gagal menghapus akun pengawas' });
      toast(result?.message || 'Akun pengawas wilayah berhasil dihapus', 'success');
      reload();
    } catch (error) {
      toast(error.message, 'error');
    }
  });
  actions.append(reset, remove);
  row.append(el('td', 'font-mono', officer.username), el('td', 'font-semibold', cellText(officer.full_name)),
    el('td', '', cellText(officer.cabang)), actions);
  return row;
}

function openAddOfficer({ regions, onSaved }) {
  const form = el('form', 'space-y-4');
  form.noValidate = true;
  const username = textInput({ name: 'username' });
  const fullName = textInput({ name: 'full_name' });
  const region = selectInput({ name: 'cabang', options: [ALL_REGIONS, ...regions] });
  // Empty at first: a blank password lets the server apply its default.
  const password = textInput({ name: 'password', autocomplete: 'new-password' });
  const status = statusLine();
  status.classList.add('font-semibold', 'text-danger');
  const cancel = button('Batal');
  const save = button('Simpan Akun', { kind: 'primary', iconName: 'fa-floppy-disk', type: 'submit' });
  form.append(
    labelled('Username *', username),
    labelled('Nama Lengkap', fullName),
    labelled('Wilayah', region),
    labelled('Password', password, 'Kosongkan untuk memakai password bawaan pengawas.'),
    status,
    dialogActions(cancel, save),
  );
  const modal = openModal({ title: 'Tambah Pengawas Wilayah', content: form });
  username.focus();
  cancel.addEventListener('click', () => modal.close());
  submitDialogForm(form, {
    save,
    status,
    modal,
    send: () =>
      request('/api/admin/regional-officers', {
        method: 'POST',
        body: { username: username.value, full_name: fullName.value, cabang: region.value, password_hash: password.value },
        fallback: 'Gagal membuat akun pengawas wilayah',
      }),
    done: (result) => result?.message || 'Akun pengawas wilayah berhasil dibuat',
    onSaved: () => onSaved(),
  });
}

function openResetOfficer(officer) {
  const form = el('form', 'space-y-4');
  form.noValidate = true;
  const password = textInput({ name: 'password', autocomplete: 'new-password' });
  const status = statusLine();
  status.classList.add('font-semibold', 'text-danger');
  const cancel = button('Batal');
  const save = button('Simpan Password', { kind: 'primary', iconName: 'fa-key', type: 'submit' });
  form.append(labelled('Password baru', password, 'Kosongkan untuk memakai password bawaan pengawas.'), status, dialogActions(cancel, save));
  const modal = openModal({ title: `Ganti Password ${officer.username}`, content: form });
  password.focus();
  cancel.addEventListener('click', () => modal.close());
  submitDialogForm(form, {
    save,
    status,
    modal,
    send: () =>
      request(`/api/admin/regional-officers/${officer.id}/reset-password`, {
        method: 'POST',
        body: { password: password.value },
        fallback: 'Gagal mengganti password pengawas',
      }),
    done: (result) => result?.message || 'Password akun pengawas berhasil diperbarui',
  });
}
