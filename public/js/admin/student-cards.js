// Student login cards: eight per A4 page, each with the student's data, the
// password and a QR code of the user name, shown as a preview and printed
// through the browser.
import { request } from '../api.js';
import { el } from '../dom.js';
import { DEFAULT_LOGO } from '../settings.js';
import { openModal, setBusy, toast } from '../ui.js';
import qrcode from '../vendor/qrcode.mjs';
import { button, labelled, selectInput } from './form.js';
import { printDocument } from './print.js';

const CARDS_PER_PAGE = 8;
const ALL = 'Semua';

/** L… → "Laki-laki (L)", P… or W… → "Perempuan (P)", blank → "-", else as stored. */
export function genderText(value) {
  const text = String(value ?? '').trim();
  if (!text) return '-';
  const first = text[0].toUpperCase();
  if (first === 'L') return 'Laki-laki (L)';
  if (first === 'P' || first === 'W') return 'Perempuan (P)';
  return text;
}

/** A QR code of the text (error correction M) as a picture address. */
export function qrDataURL(text) {
  const code = qrcode(0, 'M');
  code.addData(String(text));
  code.make();
  return code.createDataURL(4, 2);
}

function cardRow(label, value, extra) {
  const row = el('div', 'id-card-row');
  const valueBox = el('span', 'id-card-value', value);
  if (extra) valueBox.append(el('span', 'id-card-extra', extra));
  row.append(el('span', 'id-card-label', label), el('span', 'id-card-colon', ':'), valueBox);
  return row;
}

function studentCard(item, header) {
  const card = el('article', 'id-card');
  card.dataset.username = item.username;
  const head = el('div', 'id-card-head');
  const logo = el('img', 'id-card-logo');
  logo.src = header.logo;
  logo.alt = '';
  const titles = el('div', 'id-card-titles');
  titles.append(el('p', 'id-card-school', header.school), el('p', 'id-card-title', 'KARTU PESERTA ASESMEN BERBASIS KOMPUTER (CBT)'));
  head.append(logo, titles, el('span', 'id-card-tag', 'CBT RESMI'));

  const body = el('div', 'id-card-body');
  const rows = el('div', 'id-card-rows');
  rows.append(
    cardRow('NAMA SISWA', (item.full_name || '').trim() || item.username),
    cardRow('JENIS KELAMIN', genderText(item.gender)),
    cardRow('KELAS', (item.class_name || '').trim() || '-'),
    cardRow('NIS / NISN', (item.nisn || '').trim() || item.username),
    cardRow('USERNAME UJIAN', item.username),
    cardRow('PASSWORD', item.password_plain || '', (item.session_group || '').trim() || 'Sesi 1'),
  );
  const side = el('div', 'id-card-side');
  const photo = el('div', 'id-card-photo');
  photo.append(el('span', '', 'FOTO'), el('span', '', '2 x 3'));
  const qr = el('img', 'id-card-qr');
  qr.src = qrDataURL(item.username);
  qr.alt = `Kode QR ${item.username}`;
  qr.width = 38;
  qr.height = 38;
  const qrBox = el('div', 'id-card-qr-box');
  qrBox.append(qr, el('span', '', 'Scan Login'));
  side.append(photo, qrBox);
  body.append(rows, side);

  const foot = el('div', 'id-card-foot');
  foot.append(el('span', '', '* Kartu resmi asesmen wajib dibawa saat ujian'), el('span', 'font-bold', 'PANITIA ASESMEN CBT'));
  card.append(head, body, foot);
  return card;
}

/** The printable sheets: pages of eight cards. */
export function cardSheets(items, header) {
  const sheets = el('div', 'print-sheets');
  for (let from = 0; from < items.length; from += CARDS_PER_PAGE) {
    const page = el('div', 'print-page id-card-page');
    page.append(...items.slice(from, from + CARDS_PER_PAGE).map((item) => studentCard(item, header)));
    sheets.append(page);
  }
  return sheets;
}

export function openStudentCards({ classes }) {
  const box = el('div', 'space-y-4');
  const classFilter = selectInput({ name: 'class_name', options: [[ALL, 'Semua Kelas'], ...classes] });
  const sessionFilter = selectInput({ name: 'session_group', options: [[ALL, 'Semua Sesi'], 'Sesi 1', 'Sesi 2', 'Sesi 3'] });
  const filters = el('div', 'grid gap-3 sm:grid-cols-2');
  filters.append(labelled('Kelas', classFilter), labelled('Sesi', sessionFilter));
  const show = button('Tampilkan Kartu', { iconName: 'fa-eye' });
  const print = button('Cetak Kartu', { kind: 'primary', iconName: 'fa-print' });
  print.disabled = true;
  const actions = el('div', 'flex flex-wrap gap-2');
  actions.append(show, print);
  const summary = el('p', 'text-sm text-ink-soft');
  summary.setAttribute('role', 'status');
  const preview = el('div', 'card-preview');
  // The preview scrolls: it takes the focus so a keyboard can scroll it too.
  preview.tabIndex = 0;
  preview.setAttribute('role', 'region');
  preview.setAttribute('aria-label', 'Pratinjau cetak');
  box.append(filters, actions, summary, preview);
  const modal = openModal({ title: 'Cetak Kartu Peserta', content: box });
  modal.panel.classList.add('modal-wide', 'modal-print-preview');
  let sheets = null;

  const load = async () => {
    setBusy(show, true);
    print.disabled = true;
    try {
      const data = await request('/api/admin/print/student-cards', {
        query: { class_name: classFilter.value, session_group: sessionFilter.value },
        fallback: 'Gagal memuat data kartu peserta',
      });
      const settings = await request('/api/settings', { redirectOn401: false }).catch(() => ({}));
      const items = Array.isArray(data) ? data : [];
      const header = {
        school: (settings.school_name || '').trim() || 'SMK / SMA Negeri Indonesia',
        logo: (settings.app_logo || '').trim() || DEFAULT_LOGO,
      };
      sheets = cardSheets(items, header);
      preview.replaceChildren(sheets);
      summary.textContent = items.length
        ? `${items.length} kartu di ${Math.ceil(items.length / CARDS_PER_PAGE)} halaman A4`
        : 'Tidak ada siswa untuk filter ini.';
      print.disabled = items.length === 0;
    } catch (error) {
      toast(error.message, 'error');
    } finally {
      setBusy(show, false);
    }
  };
  show.addEventListener('click', load);
  print.addEventListener('click', () => sheets && printDocument(sheets));
  load();
}
