// The question editor: the type, the rich question text with tag buttons and
// pictures (by address or upload), the rows of each type, the weight, and a
// live preview drawn exactly as the exam player draws the question.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { openModal, setBusy, toast } from '../ui.js';
import { optionLetter } from '../letters.js';
import { EDITOR_TYPES, fromEditor, toEditor } from './question-codec.js';
import { button, dialogActions, labelled, selectInput, statusLine, textInput } from './form.js';
import { renderQuestionPreview } from './question-preview.js';

const TAGS = [
  { label: 'Tebal', tag: 'b', icon: 'fa-bold' },
  { label: 'Miring', tag: 'i', icon: 'fa-italic' },
  { label: 'Garis bawah', tag: 'u', icon: 'fa-underline' },
  { label: 'Pangkat atas', tag: 'sup', icon: 'fa-superscript' },
  { label: 'Pangkat bawah', tag: 'sub', icon: 'fa-subscript' },
];

function blankState() {
  return { type: 'PG', text: '', weight: 1, choices: [{ text: '', correct: true }, { text: '', correct: false }, { text: '', correct: false }, { text: '', correct: false }], statements: [{ text: '', truth: true }], pairs: [{ left: '', right: '' }], answer: '' };
}

// Every type keeps its own rows while the author switches between types.
function withDefaultRows(state) {
  const blank = blankState();
  if (state.choices.length === 0) state.choices = blank.choices;
  if (state.statements.length === 0) state.statements = blank.statements;
  if (state.pairs.length === 0) state.pairs = blank.pairs;
  return state;
}

/** Wraps the selected text of a text area in a tag (or inserts a snippet). */
function insertAround(area, before, after = '') {
  const { selectionStart: start, selectionEnd: end, value } = area;
  area.value = value.slice(0, start) + before + value.slice(start, end) + after + value.slice(end);
  area.focus();
  area.setSelectionRange(start + before.length, end + before.length);
  area.dispatchEvent(new Event('input', { bubbles: true }));
}

function escapeAttribute(text) {
  return String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

export function openQuestionEditor({ bank, question, onSaved }) {
  const state = withDefaultRows(question ? toEditor(question) : blankState());
  const layout = el('div', 'grid gap-5 lg:grid-cols-2');
  const form = el('form', 'order-1 space-y-4');
  form.noValidate = true;
  // The preview comes first in the page and is shown second: the dialog's
  // last control stays the save button, where Tab wraps around.
  const previewBox = el('section', 'order-2 rounded-xl border border-line bg-page p-4');
  previewBox.setAttribute('aria-label', 'Pratinjau soal');
  const previewTitle = el('h3', 'mb-3 text-sm font-bold text-ink-soft', 'Pratinjau (tampilan siswa)');
  const preview = el('div', 'question-preview');
  previewBox.append(previewTitle, preview);
  layout.append(previewBox, form);

  const type = selectInput({ name: 'question_type', options: EDITOR_TYPES, value: state.type });
  const weight = textInput({ name: 'score_weight', type: 'number', value: String(state.weight) });
  weight.min = '0.1';
  weight.step = 'any';
  const text = el('textarea', 'field min-h-32 font-mono text-sm');
  text.name = 'question_text';
  text.value = state.text;
  const toolbar = el('div', 'mb-2 flex flex-wrap gap-1');
  toolbar.setAttribute('role', 'toolbar');
  toolbar.setAttribute('aria-label', 'Format teks soal');
  for (const t of TAGS) {
    const b = el('button', 'icon-button border border-line');
    b.type = 'button';
    b.setAttribute('aria-label', t.label);
    b.title = t.label;
    b.append(icon(t.icon));
    b.addEventListener('click', () => insertAround(text, `<${t.tag}>`, `</${t.tag}>`));
    toolbar.append(b);
  }
  const newline = el('button', 'icon-button border border-line');
  newline.type = 'button';
  newline.setAttribute('aria-label', 'Baris baru');
  newline.title = 'Baris baru';
  newline.append(icon('fa-turn-down'));
  newline.addEventListener('click', () => insertAround(text, '<br>'));
  toolbar.append(newline);
  const textField = labelled('Teks soal', text);
  textField.insertBefore(toolbar, text);

  // Pictures: by address, or uploaded first.
  const imageUrl = textInput({ name: 'image_url', placeholder: '/uploads/gambar.png' });
  const insertImage = button('Sisipkan Gambar', { iconName: 'fa-image' });
  insertImage.addEventListener('click', () => {
    const url = imageUrl.value.trim();
    if (!url) {
      toast('Isi alamat gambar terlebih dahulu.', 'error');
      return;
    }
    insertAround(text, `<img src="${escapeAttribute(url)}" alt="Gambar soal">`);
    imageUrl.value = '';
  });
  const imageFile = el('input', 'field');
  imageFile.type = 'file';
  imageFile.accept = '.png,.jpg,.jpeg,.webp,.gif,.svg';
  imageFile.addEventListener('change', async () => {
    const file = imageFile.files && imageFile.files[0];
    if (!file) return;
    const body = new FormData();
    body.append('image', file, file.name);
    try {
      const result = await request('/api/admin/uploads', { method: 'POST', body, fallback: 'Gagal mengunggah gambar' });
      insertAround(text, `<img src="${escapeAttribute(result.url)}" alt="Gambar soal">`);
      toast(result.message || 'Gambar berhasil diunggah', 'success');
    } catch (error) {
      toast(error.message, 'error');
    } finally {
      imageFile.value = '';
    }
  });
  const imageRow = el('div', 'grid gap-2 sm:grid-cols-[1fr_auto] sm:items-end');
  imageRow.append(labelled('Alamat gambar', imageUrl), insertImage);

  const rows = el('fieldset', 'space-y-2');
  const status = statusLine();
  status.classList.add('font-semibold', 'text-danger');
  const cancel = button('Batal');
  const save = button('Simpan Soal', { kind: 'primary', iconName: 'fa-floppy-disk', type: 'submit' });
  const top = el('div', 'grid gap-3 sm:grid-cols-[1fr_8rem]');
  top.append(labelled('Jenis soal', type), labelled('Bobot', weight));
  form.append(top, textField, imageRow, labelled('Atau unggah gambar', imageFile), rows, status, dialogActions(cancel, save));

  const refreshPreview = () => {
    const built = fromEditor({ ...state, text: state.text.trim() || ' ' });
    const payload = built.payload || { question_text: state.text, question_type: state.type, options: '' };
    renderQuestionPreview(preview, { id: question?.id || 0, ...payload });
    // A picture of the student's view: its controls take no focus or input.
    for (const widget of preview.querySelectorAll('.pl-widget')) widget.inert = true;
  };
  const drawRows = () => {
    rows.replaceChildren(rowEditor(state, drawRows, refreshPreview));
    refreshPreview();
  };
  type.addEventListener('change', () => {
    state.type = type.value;
    drawRows();
  });
  weight.addEventListener('input', () => (state.weight = Number(weight.value)));
  text.addEventListener('input', () => {
    state.text = text.value;
    refreshPreview();
  });
  drawRows();

  const modal = openModal({ title: question ? 'Edit Soal' : 'Tambah Soal', content: layout });
  modal.panel.classList.add('modal-editor');
  text.focus();
  cancel.addEventListener('click', () => modal.close());
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const { payload, error } = fromEditor(state);
    if (error) {
      status.textContent = error;
      return;
    }
    status.textContent = '';
    setBusy(save, true);
    try {
      const path = question ? `/api/admin/questions/${question.id}` : `/api/admin/banks/${bank.id}/questions`;
      await request(path, { method: question ? 'PUT' : 'POST', body: payload, fallback: 'Gagal menyimpan soal' });
      toast(question ? 'Butir soal berhasil diperbarui' : 'Butir soal berhasil ditambahkan', 'success');
      modal.close();
      onSaved();
    } catch (e) {
      status.textContent = e.message;
    } finally {
      setBusy(save, false);
    }
  });
}

// --- Rows of each type -------------------------------------------------------

function removeButton(label, onClick) {
  const b = el('button', 'icon-button danger shrink-0');
  b.type = 'button';
  b.setAttribute('aria-label', label);
  b.append(icon('fa-xmark'));
  b.addEventListener('click', onClick);
  return b;
}

function addButton(label, onClick) {
  const b = button(label, { iconName: 'fa-plus' });
  b.addEventListener('click', onClick);
  return b;
}

function rowEditor(state, redraw, changed) {
  const box = el('div', 'space-y-2');
  if (state.type === 'PG' || state.type === 'PGX') {
    box.append(el('legend', 'text-sm font-semibold', state.type === 'PG' ? 'Pilihan jawaban (tandai satu kunci)' : 'Pilihan jawaban (tandai semua kunci)'));
    state.choices.forEach((choice, i) => {
      const letter = optionLetter(i);
      const row = el('div', 'flex items-center gap-2');
      const mark = el('input', 'h-5 w-5 shrink-0');
      mark.type = state.type === 'PG' ? 'radio' : 'checkbox';
      mark.name = 'choice-key';
      mark.checked = choice.correct;
      mark.setAttribute('aria-label', `Kunci ${letter}`);
      mark.addEventListener('change', () => {
        if (state.type === 'PG') state.choices.forEach((c, j) => (c.correct = j === i));
        else choice.correct = mark.checked;
        changed();
      });
      const input = textInput({ value: choice.text });
      input.setAttribute('aria-label', `Pilihan ${letter}`);
      input.addEventListener('input', () => {
        choice.text = input.value;
        changed();
      });
      row.append(mark, el('span', 'w-6 shrink-0 font-bold', letter), input, removeButton(`Hapus pilihan ${letter}`, () => {
        state.choices.splice(i, 1);
        redraw();
      }));
      box.append(row);
    });
    box.append(addButton('Tambah Pilihan', () => {
      state.choices.push({ text: '', correct: false });
      redraw();
    }));
  } else if (state.type === 'BNR') {
    box.append(el('legend', 'text-sm font-semibold', 'Pernyataan dan kuncinya'));
    state.statements.forEach((statement, i) => {
      const row = el('div', 'flex items-center gap-2');
      const input = textInput({ value: statement.text });
      input.setAttribute('aria-label', `Pernyataan ${i + 1}`);
      input.addEventListener('input', () => {
        statement.text = input.value;
        changed();
      });
      const truth = selectInput({ options: [['Y', 'Benar'], ['N', 'Salah']], value: statement.truth ? 'Y' : 'N' });
      truth.classList.add('w-28', 'shrink-0');
      truth.setAttribute('aria-label', `Kunci pernyataan ${i + 1}`);
      truth.addEventListener('change', () => {
        statement.truth = truth.value === 'Y';
        changed();
      });
      row.append(input, truth, removeButton(`Hapus pernyataan ${i + 1}`, () => {
        state.statements.splice(i, 1);
        redraw();
      }));
      box.append(row);
    });
    box.append(addButton('Tambah Pernyataan', () => {
      state.statements.push({ text: '', truth: true });
      redraw();
    }));
  } else if (state.type === 'JDX') {
    box.append(el('legend', 'text-sm font-semibold', 'Pasangan kolom kiri dan kanan (satu baris = satu pasangan benar)'));
    state.pairs.forEach((pair, i) => {
      const row = el('div', 'flex items-center gap-2');
      const left = textInput({ value: pair.left });
      left.setAttribute('aria-label', `Kiri ${i + 1}`);
      left.addEventListener('input', () => {
        pair.left = left.value;
        changed();
      });
      const right = textInput({ value: pair.right });
      right.setAttribute('aria-label', `Kanan ${i + 1}`);
      right.addEventListener('input', () => {
        pair.right = right.value;
        changed();
      });
      row.append(left, icon('fa-arrows-left-right text-ink-soft'), right, removeButton(`Hapus pasangan ${i + 1}`, () => {
        state.pairs.splice(i, 1);
        redraw();
      }));
      box.append(row);
    });
    box.append(addButton('Tambah Pasangan', () => {
      state.pairs.push({ left: '', right: '' });
      redraw();
    }));
  } else {
    box.append(el('legend', 'sr-only', 'Kunci jawaban'));
    const answer = state.type === 'SKT' ? textInput({ value: state.answer }) : el('textarea', 'field min-h-24');
    if (state.type !== 'SKT') answer.value = state.answer;
    answer.addEventListener('input', () => (state.answer = answer.value));
    box.append(labelled(state.type === 'SKT' ? 'Jawaban yang benar' : 'Rubrik / jawaban model (untuk guru)', answer));
  }
  return box;
}
