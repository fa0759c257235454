// The question-bank sheet: a letterhead, a fixed instruction box, every
// question with its type tag, rich text and lettered options, and on a new
// page, when asked for, the key of every question.
import { request } from '../api.js';
import { el } from '../dom.js';
import { renderRich } from '../rich.js';
import { openModal, setBusy, toast } from '../ui.js';
import { button } from './form.js';
import { optionLetter } from '../letters.js';
import { printDocument } from './print.js';

const INSTRUCTIONS = [
  'Berdoalah sebelum mengerjakan soal.',
  'Bacalah setiap soal dengan teliti sebelum menjawab.',
  'Kerjakan soal yang dianggap mudah terlebih dahulu.',
  'Periksa kembali jawaban Anda sebelum diserahkan kepada pengawas.',
];

export function letterhead(data, title) {
  const head = el('header', 'sheet-head');
  const logo = el('img', 'sheet-logo');
  logo.src = data.app_logo;
  logo.alt = '';
  const text = el('div');
  text.append(el('p', 'sheet-school', data.school_name), el('p', 'sheet-title', title));
  head.append(logo, text);
  return head;
}

function questionBlock(question) {
  const block = el('section', 'sheet-question');
  const head = el('div', 'sheet-q-head');
  head.append(el('span', 'font-bold', `${question.no}.`), el('span', 'sheet-tag', question.question_type));
  const text = el('div', 'rich');
  renderRich(text, question.question_text);
  block.append(head, text);
  const options = Array.isArray(question.options) ? question.options : [];
  if (options.length) {
    const list = el('ol', 'sheet-options');
    options.forEach((option, i) => {
      const item = el('li');
      const body = el('div', 'rich');
      renderRich(body, option.text);
      item.append(el('span', 'font-bold', `${optionLetter(i)}.`), body);
      list.append(item);
    });
    block.append(list);
  }
  return block;
}

/** The printable pages of one bank. */
export function bankSheets(data, withKeys) {
  const sheets = el('div', 'print-sheets');
  const page = el('div', 'print-page sheet-page');
  const meta = el('dl', 'sheet-meta');
  for (const [label, value] of [['Mata Pelajaran', data.bank_title], ['Kode Bank Soal', data.bank_code], ['Jumlah Soal', `${data.total_questions} butir`]]) {
    meta.append(el('dt', '', label), el('dd', '', value || '-'));
  }
  const rules = el('div', 'sheet-instructions');
  const list = el('ol');
  list.append(...INSTRUCTIONS.map((line) => el('li', '', line)));
  rules.append(el('p', 'font-bold', 'Petunjuk Umum:'), list);
  page.append(letterhead(data, 'NASKAH BANK SOAL ASESMEN / UJIAN RESMI'), meta, rules);
  for (const question of data.questions || []) page.append(questionBlock(question));
  sheets.append(page);
  if (withKeys) {
    const keyPage = el('div', 'print-page sheet-page');
    const table = el('table', 'sheet-keys');
    const headRow = el('tr');
    headRow.append(el('th', '', 'No'), el('th', '', 'Jenis'), el('th', '', 'Kunci Jawaban / Rubrik'));
    const thead = el('thead');
    thead.append(headRow);
    const body = el('tbody');
    for (const question of data.questions || []) {
      const row = el('tr');
      row.append(el('td', '', String(question.no)), el('td', '', question.question_type), el('td', '', (question.correct_key || '').trim() || '-'));
      body.append(row);
    }
    table.append(thead, body);
    keyPage.append(letterhead(data, 'LEMBAR KUNCI JAWABAN & RUBRIK PENILAIAN'), table);
    sheets.append(keyPage);
  }
  return sheets;
}

export async function openBankSheet(bank) {
  const box = el('div', 'space-y-4');
  const keysLabel = el('label', 'flex items-center gap-3 text-sm font-semibold');
  const keys = el('input', 'h-5 w-5');
  keys.type = 'checkbox';
  keysLabel.append(keys, document.createTextNode('Sertakan lembar kunci jawaban'));
  const print = button('Cetak Naskah', { kind: 'primary', iconName: 'fa-print' });
  print.disabled = true;
  const actions = el('div', 'flex flex-wrap items-center justify-between gap-3');
  actions.append(keysLabel, print);
  const preview = el('div', 'card-preview');
  // The preview scrolls: it takes the focus so a keyboard can scroll it too.
  preview.tabIndex = 0;
  preview.setAttribute('role', 'region');
  preview.setAttribute('aria-label', 'Pratinjau cetak');
  box.append(actions, preview);
  const modal = openModal({ title: `Cetak Naskah ${bank.code}`, content: box });
  modal.panel.classList.add('modal-wide', 'modal-print-preview');
  let data = null;
  const draw = () => preview.replaceChildren(bankSheets(data, keys.checked));
  keys.addEventListener('change', () => data && draw());
  print.addEventListener('click', () => printDocument(preview.firstElementChild));
  setBusy(print, true);
  try {
    data = await request('/api/admin/print/question-bank', { query: { bank_id: bank.id }, fallback: 'Gagal memuat naskah bank soal' });
    draw();
  } catch (error) {
    toast(error.message, 'error');
    modal.close();
  } finally {
    setBusy(print, false);
    print.disabled = !data;
  }
}
