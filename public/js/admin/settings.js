// Settings screen: the institution's settings in one form (saved in one
// request), the logo upload with its preview, the four colours with a live
// preview, and the backup download and restore.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { DEFAULT_LOGO, applySettings } from '../settings.js';
import { setBusy, toast } from '../ui.js';
import { button, labelled, textInput } from './form.js';
import { backupCard } from './backup.js';
import { httpsNotice } from './https-notice.js';

const COLOURS = [
  { key: 'header_bg_color', label: 'Warna latar header', fallback: '#ffffff' },
  { key: 'header_text_color', label: 'Warna teks header', fallback: '#0f172a' },
  { key: 'footer_bg_color', label: 'Warna latar footer', fallback: '#ffffff' },
  { key: 'footer_text_color', label: 'Warna teks footer', fallback: '#64748b' },
];
const DEFAULT_PREFIXES = '192.168.,10.,172.16.,127.0.0.1,::1';
const DEFAULT_MAX_VIOLATIONS = 5;

/** The violation limit as the form shows it: a whole number of at least 1, else 5. */
export function violationLimit(value) {
  const text = String(value ?? '').trim();
  const number = /^\d+$/.test(text) ? Number(text) : NaN;
  return Number.isInteger(number) && number >= 1 ? number : DEFAULT_MAX_VIOLATIONS;
}

function isHexColour(value) {
  return typeof value === 'string' && /^#[0-9a-f]{6}$/i.test(value.trim());
}

function section(title, iconName) {
  const card = el('section', 'card p-5');
  const heading = el('h2', 'mb-4 flex items-center gap-2 text-base font-bold');
  heading.append(icon(`${iconName} text-brand-600`), document.createTextNode(title));
  card.append(heading);
  return card;
}

export function mount(container) {
  const abort = new AbortController();
  const form = el('form', 'grid gap-4 xl:grid-cols-2');
  form.noValidate = true;
  container.append(httpsNotice(abort.signal), form, backupCard());
  form.append(el('p', 'text-sm text-ink-soft', 'Memuat pengaturan…'));
  request('/api/settings', { signal: abort.signal, fallback: 'Gagal memuat pengaturan' })
    .then((settings) => fillForm(form, settings || {}))
    .catch((error) => {
      if (error.name === 'AbortError') return;
      form.replaceChildren(el('p', 'text-sm font-semibold text-danger', error.message));
    });
  return { stop: () => abort.abort() };
}

function fillForm(form, settings) {
  const inputs = {};
  const text = (key, fallback = '') => {
    const value = typeof settings[key] === 'string' ? settings[key] : '';
    inputs[key] = textInput({ name: key, value: value || fallback });
    return inputs[key];
  };

  // Identity
  const identity = section('Identitas Sekolah', 'fa-school');
  const announcement = el('textarea', 'field min-h-24');
  announcement.name = 'announcement';
  announcement.value = settings.announcement || '';
  inputs.announcement = announcement;
  const identityFields = el('div', 'space-y-3');
  identityFields.append(
    labelled('Nama sekolah', text('school_name')),
    labelled('Judul aplikasi', text('app_title')),
    labelled('Pengumuman untuk siswa', announcement),
  );
  identity.append(identityFields);

  // Logo
  const logoCard = section('Logo', 'fa-image');
  const logoInput = text('app_logo');
  logoInput.placeholder = DEFAULT_LOGO;
  const preview = el('img', 'h-20 w-20 rounded-xl border border-line bg-white object-contain p-1');
  preview.alt = 'Pratinjau logo';
  const showLogo = () => (preview.src = logoInput.value.trim() || DEFAULT_LOGO);
  logoInput.addEventListener('input', showLogo);
  showLogo();
  const upload = el('input', 'field');
  upload.type = 'file';
  upload.accept = '.png,.jpg,.jpeg,.webp,.gif,.svg';
  upload.addEventListener('change', () => uploadLogo(upload, logoInput, showLogo));
  const logoRow = el('div', 'flex items-start gap-4');
  const logoFields = el('div', 'min-w-0 flex-1 space-y-3');
  logoFields.append(labelled('Alamat logo', logoInput, 'Kosongkan untuk logo bawaan.'), labelled('Unggah logo baru', upload));
  logoRow.append(preview, logoFields);
  logoCard.append(logoRow);

  // Colours
  const colourCard = section('Warna Header & Footer', 'fa-palette');
  const colourGrid = el('div', 'grid gap-3 sm:grid-cols-2');
  const sample = colourPreview();
  for (const colour of COLOURS) {
    const stored = typeof settings[colour.key] === 'string' && settings[colour.key].trim() ? settings[colour.key].trim() : colour.fallback;
    const input = el('input', 'field h-11 p-1');
    input.type = 'color';
    input.name = colour.key;
    input.value = isHexColour(stored) ? stored.toLowerCase() : colour.fallback;
    input.addEventListener('input', () => paintPreview(sample, inputs));
    inputs[colour.key] = input;
    colourGrid.append(labelled(colour.label, input));
  }
  colourCard.append(colourGrid, sample.box);
  paintPreview(sample, inputs);

  // Exam rules and network
  const rules = section('Ujian & Jaringan', 'fa-shield-halved');
  const violations = textInput({ name: 'max_violations', type: 'number', value: String(violationLimit(settings.max_violations)) });
  violations.min = '1';
  violations.step = '1';
  inputs.max_violations = violations;
  const lan = el('input', 'h-5 w-5');
  lan.type = 'checkbox';
  lan.name = 'lan_only_mode';
  lan.id = 'setting-lan-only';
  lan.checked = settings.lan_only_mode === '1';
  inputs.lan_only_mode = lan;
  const lanLabel = el('label', 'flex items-center gap-3 text-sm font-semibold');
  lanLabel.htmlFor = lan.id;
  lanLabel.append(lan, document.createTextNode('Mode khusus jaringan lokal (LAN)'));
  const prefixes = text('allowed_ip_prefixes', DEFAULT_PREFIXES);
  const rulesBody = el('div', 'space-y-3');
  rulesBody.append(
    labelled('Batas pelanggaran sebelum sesi terkunci', violations, 'Minimal 1.'),
    lanLabel,
    labelled('Awalan alamat IP yang diizinkan', prefixes, 'Dipisahkan koma, berlaku saat mode LAN aktif.'),
  );
  rules.append(rulesBody);

  const save = button('Simpan Pengaturan', { kind: 'primary', iconName: 'fa-floppy-disk', type: 'submit' });
  const footer = el('div', 'flex justify-end xl:col-span-2');
  footer.append(save);
  form.replaceChildren(identity, logoCard, colourCard, rules, footer);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    saveSettings(inputs, save);
  });
}

function colourPreview() {
  const box = el('div', 'mt-4 overflow-hidden rounded-xl border border-line');
  box.setAttribute('aria-label', 'Pratinjau warna');
  box.setAttribute('role', 'img');
  const header = el('div', 'px-4 py-3 text-sm font-bold', 'Header portal siswa');
  const body = el('div', 'bg-page px-4 py-6 text-xs text-ink-soft', 'Isi halaman');
  const footer = el('div', 'px-4 py-2 text-xs', 'Footer portal siswa');
  box.append(header, body, footer);
  return { box, header, footer };
}

function paintPreview(sample, inputs) {
  sample.header.style.background = inputs.header_bg_color.value;
  sample.header.style.color = inputs.header_text_color.value;
  sample.footer.style.background = inputs.footer_bg_color.value;
  sample.footer.style.color = inputs.footer_text_color.value;
}

async function uploadLogo(upload, logoInput, showLogo) {
  const file = upload.files && upload.files[0];
  if (!file) return;
  const body = new FormData();
  body.append('image', file, file.name);
  try {
    const result = await request('/api/admin/uploads', { method: 'POST', body, fallback: 'Gagal mengunggah logo' });
    logoInput.value = result.url;
    showLogo();
    toast('Logo diunggah. Simpan pengaturan untuk memakainya.', 'info');
  } catch (error) {
    toast(error.message, 'error');
  } finally {
    upload.value = '';
  }
}

async function saveSettings(inputs, save) {
  if (!/^\d+$/.test(inputs.max_violations.value.trim()) || Number(inputs.max_violations.value) < 1) {
    toast('Batas pelanggaran minimal 1.', 'error');
    inputs.max_violations.focus();
    return;
  }
  const body = {};
  for (const [key, input] of Object.entries(inputs)) {
    if (key === 'lan_only_mode') body[key] = input.checked ? '1' : '0';
    else if (key === 'max_violations') body[key] = String(Number(input.value.trim()));
    else body[key] = input.value.trim();
  }
  setBusy(save, true);
  try {
    const result = await request('/api/admin/settings', { method: 'POST', body, fallback: 'Gagal menyimpan pengaturan' });
    applySettings({ ...body, app_logo: body.app_logo || DEFAULT_LOGO });
    toast(result?.message || 'Pengaturan sistem berhasil diperbarui', 'success');
  } catch (error) {
    toast(error.message, 'error');
  } finally {
    setBusy(save, false);
  }
}
