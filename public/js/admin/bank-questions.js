// A bank's questions as the student will see them (the player's own
// rendering and sanitising), with adding, editing and deleting.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { confirmDialog, emptyState, toast } from '../ui.js';
import { EDITOR_TYPES } from './question-codec.js';
import { renderQuestionPreview } from './question-preview.js';
import { button } from './form.js';
import { openQuestionEditor } from './question-editor.js';

const TYPE_LABELS = Object.fromEntries(EDITOR_TYPES);

export function openBankQuestions(container, bank, onBack) {
  const head = el('div', 'mb-4 flex flex-wrap items-center gap-3');
  const back = button('Kembali ke daftar bank', { iconName: 'fa-arrow-left' });
  back.addEventListener('click', onBack);
  const title = el('h2', 'min-w-0 flex-1 text-lg font-bold', `${bank.code} — ${bank.title}`);
  const add = button('Tambah Soal', { kind: 'primary', iconName: 'fa-plus' });
  head.append(back, title, add);
  const list = el('ol', 'space-y-4');
  list.setAttribute('aria-label', `Soal ${bank.code}`);
  const status = el('p', 'mb-2 text-sm text-ink-soft');
  status.setAttribute('role', 'status');
  container.append(head, status, list);

  const load = async () => {
    try {
      const questions = await request(`/api/admin/banks/${bank.id}/questions`, { fallback: 'Gagal memuat soal' });
      const items = Array.isArray(questions) ? questions : [];
      status.textContent = `${items.length} butir soal`;
      if (items.length === 0) {
        emptyState(list, {
          icon: 'fa-list-ol',
          title: 'Bank soal ini belum berisi soal',
          text: 'Tambahkan soal dengan tombol Tambah Soal atau impor dari dokumen Word.',
        });
        return;
      }
      list.replaceChildren(...items.map((question, i) => questionItem(question, i + 1, bank, load)));
    } catch (error) {
      list.replaceChildren(el('li', 'font-semibold text-danger', error.message));
    }
  };
  add.addEventListener('click', () => openQuestionEditor({ bank, onSaved: load }));
  back.focus();
  load();
}

function questionItem(question, number, bank, reload) {
  const item = el('li', 'card p-5');
  item.dataset.questionId = String(question.id);
  const head = el('div', 'mb-3 flex flex-wrap items-center gap-2');
  head.append(
    el('span', 'text-base font-extrabold', `Soal ${number}`),
    el('span', 'badge bg-brand-50 text-brand-800', TYPE_LABELS[question.question_type] || question.question_type),
    el('span', 'badge bg-slate-100 text-slate-700', `Bobot ${question.score_weight}`),
  );
  const spacer = el('span', 'flex-1');
  const edit = el('button', 'icon-button');
  edit.type = 'button';
  edit.setAttribute('aria-label', `Edit soal ${number}`);
  edit.append(icon('fa-pen'));
  edit.addEventListener('click', () => openQuestionEditor({ bank, question, onSaved: reload }));
  const remove = el('button', 'icon-button danger');
  remove.type = 'button';
  remove.setAttribute('aria-label', `Hapus soal ${number}`);
  remove.append(icon('fa-trash-can'));
  remove.addEventListener('click', async () => {
    const ok = await confirmDialog({ title: 'Hapus soal?', message: `Soal ${number} beserta jawaban siswa untuk soal ini akan dihapus.`, confirmLabel: 'Hapus soal', danger: true });
    if (!ok) return;
    try {
      await request(`/api/admin/questions/${question.id}`, { method: 'DELETE', fallback: 'Gagal menghapus soal' });
      toast('Butir soal berhasil dihapus', 'success');
      reload();
    } catch (error) {
      toast(error.message, 'error');
    }
  });
  head.append(spacer, edit, remove);
  const preview = el('div', 'question-preview');
  renderQuestionPreview(preview, question);
  const key = el('p', 'mt-3 text-sm');
  key.append(el('span', 'font-semibold', 'Kunci: '), el('span', 'font-mono', question.correct_answer || '-'));
  item.append(head, preview, key);
  return item;
}
