// Bulk deletion of students: the ticked ones, those of the active filters,
// or all of them. The word HAPUS has to be typed before anything goes.
import { request } from '../api.js';
import { el } from '../dom.js';
import { openModal, setBusy, toast } from '../ui.js';
import { formatCount } from './format.js';
import { button, dialogActions, labelled, statusLine, textInput } from './form.js';

const CONFIRM_WORD = 'HAPUS';

function modeChoice(name, value, text, checked, disabled) {
  const label = el('label', 'flex items-start gap-3 rounded-xl border border-line p-3 text-sm');
  const radio = el('input', 'mt-1');
  radio.type = 'radio';
  radio.name = name;
  radio.value = value;
  radio.checked = checked;
  radio.disabled = disabled;
  label.append(radio, el('span', disabled ? 'text-ink-soft' : 'font-semibold', text));
  return { label, radio };
}

function actionLabel(mode, selectedCount) {
  if (mode === 'selected') return `Hapus ${formatCount(selectedCount)} siswa`;
  if (mode === 'filter') return 'Hapus siswa sesuai filter';
  return 'Hapus semua siswa';
}

export function openBulkDelete({ selectedIds, filters, activeFilters, searchActive, onDeleted }) {
  const box = el('div', 'space-y-4');
  const group = el('fieldset', 'space-y-2');
  group.append(el('legend', 'mb-2 text-sm font-semibold', 'Yang dihapus'));
  const choices = [
    modeChoice('bulk-mode', 'selected', `Siswa terpilih (${formatCount(selectedIds.length)})`, selectedIds.length > 0, selectedIds.length === 0),
    modeChoice('bulk-mode', 'filter', 'Semua siswa sesuai filter aktif', selectedIds.length === 0 && activeFilters.length > 0, false),
    modeChoice('bulk-mode', 'all', 'Semua siswa', selectedIds.length === 0 && activeFilters.length === 0, false),
  ];
  group.append(...choices.map((c) => c.label));

  const filterBox = el('div', 'rounded-xl bg-page p-3 text-sm');
  filterBox.append(el('p', 'font-semibold', 'Filter aktif:'));
  if (activeFilters.length === 0) {
    filterBox.append(el('p', 'text-danger', 'Tidak ada filter aktif: semua siswa akan dihapus.'));
  } else {
    const list = el('ul', 'mt-1 list-disc pl-5');
    list.append(...activeFilters.map((f) => el('li', '', `${f.label}: ${f.value}`)));
    filterBox.append(list);
  }
  if (searchActive) filterBox.append(el('p', 'mt-1 text-ink-soft', 'Kata pencarian tidak termasuk filter penghapusan.'));

  const word = textInput({ name: 'confirm', autocomplete: 'off' });
  const warning = el('p', 'rounded-xl bg-danger-soft p-3 text-sm font-semibold text-danger',
    'Akun siswa beserta seluruh sesi, jawaban, dan nilai ujiannya akan dihapus permanen.');
  const status = statusLine();
  status.classList.add('text-danger', 'font-semibold');
  const cancel = button('Batal');
  const confirm = button('', { kind: 'danger', iconName: 'fa-trash-can' });
  confirm.disabled = true;
  box.append(group, filterBox, warning, labelled(`Ketik ${CONFIRM_WORD} untuk melanjutkan`, word), status, dialogActions(cancel, confirm));

  const modal = openModal({ title: 'Hapus Siswa Massal', content: box });
  const mode = () => choices.find((c) => c.radio.checked)?.radio.value || 'all';
  const refresh = () => {
    filterBox.hidden = mode() !== 'filter';
    confirm.querySelector('span:not([aria-hidden])').textContent = actionLabel(mode(), selectedIds.length);
    confirm.disabled = word.value.trim().toUpperCase() !== CONFIRM_WORD;
  };
  for (const c of choices) c.radio.addEventListener('change', refresh);
  word.addEventListener('input', refresh);
  refresh();
  cancel.addEventListener('click', () => modal.close());
  cancel.focus();

  confirm.addEventListener('click', async () => {
    const chosen = mode();
    const body = { mode: chosen, ids: chosen === 'selected' ? selectedIds : [], ...filters };
    setBusy(confirm, true);
    try {
      const result = await request('/api/admin/students/bulk-delete', { method: 'POST', body, fallback: 'Gagal menghapus data siswa' });
      toast(result?.message || `Berhasil menghapus ${formatCount(result?.deleted_count)} data peserta`, 'success');
      modal.close();
      onDeleted();
    } catch (error) {
      status.textContent = error.message;
    } finally {
      setBusy(confirm, false);
    }
  });
}
