// Administrator accounts: the list of administrators and the password change.
import { request } from '../api.js';
import { el } from '../dom.js';
import { setBusy, toast } from '../ui.js';
import { cellText } from './format.js';
import { button, labelled, selectInput, statusLine, textInput } from './form.js';

export function mount(container, context) {
  const abort = new AbortController();
  const grid = el('div', 'grid gap-4 xl:grid-cols-2');
  const listCard = el('section', 'card p-5');
  listCard.append(el('h2', 'mb-3 text-base font-bold', 'Daftar Akun Admin'));
  const wrap = el('div', 'data-table-wrap');
  const table = el('table', 'data-table');
  table.setAttribute('aria-label', 'Daftar akun admin');
  const headRow = el('tr');
  headRow.append(el('th', 'num', 'ID'), el('th', '', 'Username'), el('th', '', 'Nama Lengkap'));
  const head = el('thead');
  head.append(headRow);
  const body = el('tbody');
  table.append(head, body);
  wrap.append(table);
  listCard.append(wrap);

  const formCard = el('section', 'card p-5');
  formCard.append(el('h2', 'mb-3 text-base font-bold', 'Ganti Password Admin'));
  const form = el('form', 'space-y-3');
  form.noValidate = true;
  const account = selectInput({ name: 'id' });
  const oldPassword = textInput({ name: 'old_password', type: 'password', autocomplete: 'current-password' });
  const newPassword = textInput({ name: 'new_password', type: 'password', autocomplete: 'new-password' });
  const repeat = textInput({ name: 'repeat_password', type: 'password', autocomplete: 'new-password' });
  const status = statusLine();
  status.classList.add('font-semibold');
  const save = button('Simpan Password', { kind: 'primary', iconName: 'fa-key', type: 'submit' });
  form.append(
    labelled('Akun', account),
    labelled('Password lama', oldPassword),
    labelled('Password baru', newPassword, 'Minimal 4 karakter.'),
    labelled('Ulangi password baru', repeat),
    status,
    save,
  );
  formCard.append(form);
  grid.append(listCard, formCard);
  container.append(grid);

  request('/api/admin/users', { signal: abort.signal, fallback: 'Gagal memuat akun admin' })
    .then((list) => {
      const admins = Array.isArray(list) ? list : [];
      body.replaceChildren(...admins.map((admin) => {
        const row = el('tr');
        row.append(el('td', 'num', String(admin.id)), el('td', 'font-mono', admin.username), el('td', '', cellText(admin.full_name)));
        return row;
      }));
      account.replaceChildren(...admins.map((admin) => {
        const option = el('option', '', `${admin.username} — ${cellText(admin.full_name)}`);
        option.value = String(admin.id);
        return option;
      }));
      const mine = admins.find((admin) => admin.id === context.user.id);
      if (mine) account.value = String(mine.id);
    })
    .catch((error) => {
      if (error.name === 'AbortError') return;
      const row = el('tr');
      const cell = el('td', 'py-6 text-center font-semibold text-danger', error.message);
      cell.colSpan = 3;
      row.append(cell);
      body.replaceChildren(row);
    });

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    status.className = 'text-sm font-semibold text-danger';
    if (newPassword.value !== repeat.value) {
      status.textContent = 'Ulangan password baru tidak sama.';
      return;
    }
    setBusy(save, true);
    try {
      const result = await request('/api/admin/users/change-password', {
        method: 'POST',
        body: { id: Number(account.value) || 0, old_password: oldPassword.value, new_password: newPassword.value },
        fallback: 'Gagal mengganti password admin',
      });
      status.textContent = '';
      toast(result?.message || 'Password admin berhasil diperbarui.', 'success');
      form.reset();
    } catch (error) {
      status.textContent = error.message;
    } finally {
      setBusy(save, false);
    }
  });
  return { stop: () => abort.abort() };
}
