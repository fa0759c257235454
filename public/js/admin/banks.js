// Question banks screen: one card per bank with its code, title, question
// count and the exams that use it; create, delete and empty by the rules
// below, the Word import, and the bank's questions with their editor.
import { request, uploadWithProgress } from '../api.js';
import { el, icon } from '../dom.js';
import { confirmDialog, emptyState, openModal, setBusy, toast } from '../ui.js';
import { formatCount } from './format.js';
import { button, dialogActions, labelled, statusLine, textInput, progressBar, submitDialogForm } from './form.js';
import { openBankQuestions } from './bank-questions.js';

export function mount(container) {
  const abort = new AbortController();
  const toolbar = el('div', 'mb-4 flex flex-wrap items-center justify-between gap-3');
  toolbar.append(el('p', 'max-w-2xl text-sm text-ink-soft',
    'Setiap bank soal berisi butir soal satu mata pelajaran. Soal dapat diimpor dari dokumen Word (.docx) atau ditulis langsung.'));
  const add = button('Buat Bank Soal', { kind: 'primary', iconName: 'fa-plus' });
  toolbar.append(add);
  const grid = el('div', 'grid gap-4 md:grid-cols-2 2xl:grid-cols-3');
  grid.setAttribute('aria-live', 'polite');
  container.append(toolbar, grid);

  let stopped = false;
  // A bank's questions take the screen's place until "Kembali" is chosen.
  const showQuestions = (bank) => {
    toolbar.hidden = true;
    grid.hidden = true;
    const view = el('div');
    container.append(view);
    openBankQuestions(view, bank, () => {
      view.remove();
      toolbar.hidden = false;
      grid.hidden = false;
      load();
    });
  };
  const load = async () => {
    try {
      const list = await request('/api/admin/banks', { signal: abort.signal, fallback: 'Gagal mengambil daftar bank soal' });
      if (stopped) return;
      const banks = Array.isArray(list) ? list : [];
      if (banks.length === 0) {
        emptyState(grid, {
          icon: 'fa-book-open',
          title: 'Belum ada bank soal',
          text: 'Buat bank soal pertama, lalu impor soal dari dokumen Word atau tulis langsung.',
          action: { label: 'Buat Bank Soal', icon: 'fa-plus', onClick: () => openCreateBank(load) },
        });
        return;
      }
      grid.replaceChildren(...banks.map((bank) => bankCard(bank, load, showQuestions)));
    } catch (error) {
      if (error.name === 'AbortError' || stopped) return;
      grid.replaceChildren(el('p', 'font-semibold text-danger', error.message));
    }
  };
  add.addEventListener('click', () => openCreateBank(load));
  load();
  return {
    stop() {
      stopped = true;
      abort.abort();
    },
  };
}

function examTitles(bank) {
  return String(bank.exam_titles || '').split(',').map((t) => t.trim()).filter(Boolean);
}

function bankCard(bank, reload, showQuestions) {
  const card = el('article', 'card flex flex-col gap-3 p-5');
  card.dataset.bankId = String(bank.id);
  const head = el('div', 'flex items-start justify-between gap-3');
  const titles = el('div', 'min-w-0');
  titles.append(el('p', 'font-mono text-xs font-bold text-brand-700', bank.code), el('h2', 'text-base font-bold leading-snug', bank.title));
  const count = el('span', 'badge shrink-0 bg-brand-50 text-brand-800');
  count.append(icon('fa-list-ol'), document.createTextNode(`${formatCount(bank.questions_count)} soal`));
  head.append(titles, count);
  const titlesUsed = examTitles(bank);
  const usage = el('p', 'text-sm text-ink-soft');
  usage.append(icon(`${titlesUsed.length ? 'fa-calendar-check text-ok' : 'fa-calendar text-ink-soft'} mr-1.5`),
    document.createTextNode(titlesUsed.length ? `Dipakai ${formatCount(bank.exams_count)} ujian: ${titlesUsed.join(', ')}` : 'Belum dipakai jadwal ujian'));

  const actions = el('div', 'mt-auto flex flex-wrap gap-2 pt-2');
  const open = button('Soal', { kind: 'primary', iconName: 'fa-pen-to-square' });
  open.setAttribute('aria-label', `Lihat dan edit soal ${bank.code}`);
  open.addEventListener('click', () => showQuestions(bank));
  const importWord = button('Import Word', { iconName: 'fa-file-word' });
  importWord.setAttribute('aria-label', `Import Word ke ${bank.code}`);
  importWord.addEventListener('click', () => openWordImport(bank, reload));
  const print = button('Cetak', { iconName: 'fa-print' });
  print.setAttribute('aria-label', `Cetak naskah ${bank.code}`);
  print.addEventListener('click', async () => (await import('./bank-sheet.js')).openBankSheet(bank));
  const empty = button('Kosongkan', { iconName: 'fa-eraser' });
  empty.setAttribute('aria-label', `Kosongkan ${bank.code}`);
  empty.addEventListener('click', () => emptyBank(bank, reload));
  const remove = button('Hapus', { iconName: 'fa-trash-can' });
  remove.classList.add('text-danger');
  remove.setAttribute('aria-label', `Hapus ${bank.code}`);
  remove.addEventListener('click', () => deleteBank(bank, reload));
  actions.append(open, importWord, print, empty, remove);
  card.append(head, usage, actions);
  return card;
}

function openCreateBank(onCreated) {
  const form = el('form', 'space-y-4');
  form.noValidate = true;
  const code = textInput({ name: 'code', placeholder: 'MTK-XII' });
  const title = textInput({ name: 'title', placeholder: 'Matematika Kelas XII' });
  const description = el('textarea', 'field min-h-20');
  description.name = 'description';
  const status = statusLine();
  status.classList.add('font-semibold', 'text-danger');
  const cancel = button('Batal');
  const save = button('Simpan Bank Soal', { kind: 'primary', iconName: 'fa-floppy-disk', type: 'submit' });
  form.append(labelled('Kode bank / mata pelajaran *', code), labelled('Judul *', title), labelled('Deskripsi', description), status, dialogActions(cancel, save));
  const modal = openModal({ title: 'Buat Bank Soal', content: form });
  code.focus();
  cancel.addEventListener('click', () => modal.close());
  submitDialogForm(form, {
    save,
    status,
    modal,
    send: () =>
      request('/api/admin/banks', {
        method: 'POST',
        body: { code: code.value, title: title.value, description: description.value },
        fallback: 'Gagal membuat bank soal',
      }),
    done: (result) => `Bank soal ${result?.code || code.value} berhasil dibuat`,
    onSaved: () => onCreated(),
  });
}

async function deleteBank(bank, reload) {
  const titles = examTitles(bank);
  if (bank.exams_count > 0) {
    // A bank in use is never offered for deletion: the button explains why.
    await confirmDialog({
      title: 'Bank soal sedang dipakai',
      message: `Bank soal ${bank.code} tidak dapat dihapus karena masih digunakan oleh jadwal ujian: ${titles.join(', ')}. Hapus atau ganti bank soal pada jadwal tersebut terlebih dahulu.`,
      confirmLabel: 'Mengerti',
    });
    return;
  }
  const ok = await confirmDialog({
    title: 'Hapus bank soal?',
    message: `Bank soal ${bank.code} — ${bank.title} beserta ${formatCount(bank.questions_count)} butir soalnya akan dihapus permanen.`,
    confirmLabel: 'Hapus bank soal',
    danger: true,
  });
  if (!ok) return;
  try {
    const result = await request(`/api/admin/banks/${bank.id}`, { method: 'DELETE', fallback: 'Gagal menghapus bank soal' });
    toast(result?.message || 'Bank soal beserta seluruh butir soal berhasil dihapus', 'success');
    reload();
  } catch (error) {
    toast(error.message, 'error');
  }
}

async function emptyBank(bank, reload) {
  if (!bank.questions_count) {
    toast(`Bank soal ${bank.code} sudah kosong.`, 'info');
    return;
  }
  const titles = examTitles(bank);
  const warning = titles.length
    ? ` Bank ini dipakai oleh ${titles.join(', ')}: ujian tersebut akan kehilangan soalnya, termasuk jawaban siswa yang sudah tersimpan.`
    : '';
  const ok = await confirmDialog({
    title: 'Kosongkan bank soal?',
    message: `Seluruh ${formatCount(bank.questions_count)} butir soal di ${bank.code} akan dihapus.${warning}`,
    confirmLabel: `Hapus ${formatCount(bank.questions_count)} soal`,
    danger: true,
  });
  if (!ok) return;
  try {
    const result = await request(`/api/admin/banks/${bank.id}/clear`, { method: 'POST', fallback: 'Gagal mengosongkan bank soal' });
    toast(result?.message || 'Seluruh butir soal dalam bank soal berhasil dikosongkan', 'success');
    reload();
  } catch (error) {
    toast(error.message, 'error');
  }
}

function openWordImport(bank, reload) {
  const box = el('div', 'space-y-4');
  box.append(el('p', 'text-sm text-ink-soft',
    'Format: nomor soal (1. …), pilihan (A. …) dan kunci (Kunci: A), atau tabel template. Soal hasil impor ditambahkan ke bank ini.'));
  const file = el('input', 'field');
  file.type = 'file';
  file.accept = '.docx,application/vnd.openxmlformats-officedocument.wordprocessingml.document';
  const progress = progressBar('Unggahan dokumen Word');
  const status = statusLine();
  status.classList.add('font-semibold');
  const cancel = button('Tutup');
  const start = button('Mulai Import', { kind: 'primary', iconName: 'fa-file-import' });
  box.append(labelled('Dokumen Word (.docx)', file), progress.element, status, dialogActions(cancel, start));
  const modal = openModal({ title: `Import Word ke ${bank.code}`, content: box });
  cancel.addEventListener('click', () => modal.close());
  start.addEventListener('click', async () => {
    const chosen = file.files && file.files[0];
    status.className = 'text-sm font-semibold';
    if (!chosen) {
      status.textContent = 'Pilih dokumen Word (.docx) terlebih dahulu.';
      status.classList.add('text-danger');
      return;
    }
    const form = new FormData();
    form.append('file', chosen, chosen.name);
    setBusy(start, true);
    progress.show(0, 0);
    status.textContent = 'Mengunggah dokumen…';
    try {
      const result = await uploadWithProgress(`/api/admin/banks/${bank.id}/import-docx`, form, {
        fallback: 'Gagal mengimpor dokumen Word',
        onProgress: (sent, total) => {
          const percent = progress.show(sent, total);
          status.textContent = percent >= 100 ? 'Membaca soal dari dokumen…' : `Mengunggah dokumen… ${percent}%`;
        },
      });
      const text = `${formatCount(result?.imported_count)} soal diimpor ke ${bank.code}`;
      status.textContent = text;
      status.classList.add('text-ok');
      toast(text, 'success');
      file.value = '';
      reload();
    } catch (error) {
      status.textContent = error.message;
      status.classList.add('text-danger');
    } finally {
      setBusy(start, false);
    }
  });
}
