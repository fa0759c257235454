// Exam schedules screen: every exam as a card with its token, bank, time and
// classes, searched and filtered in the page, and the actions on one exam
// (edit, switch on or off, new token, copy token, remedial copy, essay
// grading, the attendance list and official report, delete).
import { request } from '../api.js';
import { copyText } from '../clipboard.js';
import { el, icon } from '../dom.js';
import { confirmDialog, emptyState, openModal, setBusy, toast } from '../ui.js';
import { formatCount } from './format.js';
import { button, labelled, selectInput, textInput } from './form.js';
import { openExamForm } from './exam-form.js';

const SEARCH_DELAY = 300;

export const FILTERS = [
  ['all', 'Semua jadwal'],
  ['active', 'Aktif'],
  ['inactive', 'Nonaktif'],
  ['multistage', 'Multi-Stage'],
  ['standard', 'Standar'],
];

const isMultistage = (exam) => Number(exam.is_multistage) === 1;
const isActive = (exam) => Number(exam.is_active) === 1;

export function matchesFilter(exam, filter) {
  switch (filter) {
    case 'active': return isActive(exam);
    case 'inactive': return !isActive(exam);
    case 'multistage': return isMultistage(exam);
    case 'standard': return !isMultistage(exam);
    default: return true;
  }
}

/** Every word of the search must appear in the title, token, bank or classes. */
export function matchesSearch(exam, search) {
  const words = search.toLocaleLowerCase('id-ID').split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const stageBanks = (exam.stages || []).map((s) => `${s.bank_code || ''} ${s.bank_title || ''}`).join(' ');
  const haystack = [exam.title, exam.token, exam.bank_code, exam.bank_title, exam.target_classes, stageBanks]
    .join(' ')
    .toLocaleLowerCase('id-ID');
  return words.every((word) => haystack.includes(word));
}

const dateTime = new Intl.DateTimeFormat('id-ID', { dateStyle: 'medium', timeStyle: 'short' });

function windowText(exam) {
  const start = exam.start_time ? dateTime.format(new Date(exam.start_time)) : '';
  const end = exam.end_time ? dateTime.format(new Date(exam.end_time)) : '';
  if (start && end) return `${start} – ${end}`;
  if (start) return `Mulai ${start}`;
  if (end) return `Sampai ${end}`;
  return 'Tanpa batas jadwal';
}

function bankText(exam) {
  if (isMultistage(exam) && Array.isArray(exam.stages) && exam.stages.length) {
    return exam.stages.map((s) => s.bank_code || s.bank_title || `Bank #${s.bank_id}`).join(' → ');
  }
  const parts = [exam.bank_code, exam.bank_title].filter((t) => String(t || '').trim());
  return parts.length ? parts.join(' — ') : 'Bank soal tidak ditemukan';
}

function durationText(exam) {
  const min = Number(exam.min_duration_minutes) || 0;
  return `${formatCount(exam.duration_minutes)} menit${min > 0 ? ` (minimal ${formatCount(min)} menit)` : ''}`;
}

function classesText(exam) {
  const classes = String(exam.target_classes || '').split(',').map((c) => c.trim()).filter(Boolean);
  return classes.length ? classes.join(', ') : 'Semua Kelas';
}

export function mount(container) {
  const screen = new ExamsScreen(container);
  screen.start();
  return { stop: () => screen.stop() };
}

class ExamsScreen {
  constructor(container) {
    this.container = container;
    this.exams = [];
    this.abort = new AbortController();
    this.searchTimer = 0;
  }

  start() {
    this.render();
    this.load();
  }

  stop() {
    clearTimeout(this.searchTimer);
    this.abort.abort();
  }

  render() {
    const toolbar = el('div', 'card mb-4 p-4');
    const add = button('Buat Jadwal Ujian', { kind: 'primary', iconName: 'fa-calendar-plus' });
    add.addEventListener('click', () => openExamForm({ onSaved: () => this.load() }));
    this.search = textInput({ name: 'search', type: 'search', placeholder: 'Judul, token, bank soal, kelas…' });
    this.search.addEventListener('input', () => {
      clearTimeout(this.searchTimer);
      this.searchTimer = setTimeout(() => this.draw(), SEARCH_DELAY);
    });
    this.filter = selectInput({ name: 'filter', options: FILTERS, value: 'all' });
    this.filter.addEventListener('change', () => this.draw());
    const fields = el('div', 'grid flex-1 gap-3 sm:grid-cols-[2fr_1fr]');
    fields.append(labelled('Cari jadwal', this.search), labelled('Tampilkan', this.filter));
    const row = el('div', 'flex flex-col gap-3 lg:flex-row lg:items-end');
    row.append(fields, add);
    toolbar.append(row);
    this.summary = el('p', 'mb-3 text-sm text-ink-soft');
    this.summary.setAttribute('role', 'status');
    this.grid = el('div', 'grid gap-4 xl:grid-cols-2');
    this.grid.setAttribute('aria-busy', 'true');
    this.container.append(toolbar, this.summary, this.grid);
  }

  async load() {
    try {
      const list = await request('/api/admin/exams', { signal: this.abort.signal, fallback: 'Gagal memuat jadwal ujian' });
      this.exams = Array.isArray(list) ? list : [];
      this.draw();
    } catch (error) {
      if (error.name === 'AbortError') return;
      this.summary.textContent = '';
      this.grid.replaceChildren(el('p', 'card p-6 text-center font-semibold text-danger', error.message));
    } finally {
      this.grid.removeAttribute('aria-busy');
    }
  }

  draw() {
    if (this.exams.length === 0) {
      this.summary.textContent = '';
      emptyState(this.grid, {
        icon: 'fa-calendar-plus',
        title: 'Belum ada jadwal ujian',
        text: 'Buat jadwal pertama: pilih bank soal, tentukan token dan durasi, lalu bagikan token kepada peserta.',
        action: { label: 'Buat Jadwal Ujian', icon: 'fa-calendar-plus', onClick: () => openExamForm({ onSaved: () => this.load() }) },
      });
      return;
    }
    const shown = this.exams.filter((exam) => matchesFilter(exam, this.filter.value) && matchesSearch(exam, this.search.value));
    this.summary.textContent = `Menampilkan ${formatCount(shown.length)} dari ${formatCount(this.exams.length)} jadwal ujian`;
    if (shown.length === 0) {
      this.grid.replaceChildren(el('p', 'card p-6 text-center text-ink-soft',
        'Tidak ada jadwal yang cocok. Ubah kata pencarian atau pilih "Semua jadwal".'));
      return;
    }
    const focus = this.focusedAction() || this.busyFocus;
    this.busyFocus = null;
    this.grid.replaceChildren(...shown.map((exam) => this.card(exam)));
    if (focus) this.grid.querySelector(`[data-exam-id="${focus.examId}"] [data-action="${focus.action}"]`)?.focus();
  }

  // A reload redraws the cards; the keyboard user stays on the action they used.
  focusedAction(active = document.activeElement) {
    if (!active || !this.grid.contains(active) || !active.dataset.action) return null;
    return { examId: active.closest('[data-exam-id]')?.dataset.examId, action: active.dataset.action };
  }

  // A busy button is disabled and so loses the focus: remember it first.
  startBusy(node) {
    if (node === document.activeElement) this.busyFocus = this.focusedAction(node);
    setBusy(node, true);
  }

  card(exam) {
    const card = el('article', 'card exam-card flex flex-col gap-3 p-5');
    card.dataset.examId = String(exam.id);
    const head = el('div', 'flex flex-wrap items-start justify-between gap-2');
    head.append(el('h2', 'min-w-0 break-words text-base font-bold leading-snug', exam.title));
    const badges = el('div', 'flex flex-wrap gap-1.5');
    const status = el('span', `badge ${isActive(exam) ? 'bg-ok-soft text-ok' : 'bg-page text-ink-soft'}`);
    status.append(icon(isActive(exam) ? 'fa-circle-check' : 'fa-circle-pause'), document.createTextNode(isActive(exam) ? 'Aktif' : 'Nonaktif'));
    const mode = el('span', 'badge bg-brand-50 text-brand-800');
    mode.append(icon(isMultistage(exam) ? 'fa-layer-group' : 'fa-file-lines'), document.createTextNode(isMultistage(exam) ? 'Multi-Stage' : 'Standar'));
    badges.append(status, mode);
    head.append(badges);

    const tokenRow = el('div', 'flex items-center gap-2');
    tokenRow.append(el('span', 'text-sm font-semibold text-ink-soft', 'Token'));
    const token = el('span', 'exam-token', exam.token);
    token.dataset.token = exam.token;
    const copy = el('button', 'icon-button');
    copy.type = 'button';
    copy.setAttribute('aria-label', `Salin token ${exam.title}`);
    copy.title = 'Salin token';
    copy.append(icon('fa-copy'));
    copy.addEventListener('click', () => this.copyToken(exam));
    tokenRow.append(token, copy);

    const facts = el('dl', 'exam-facts');
    for (const [label, value] of [
      ['Bank Soal', bankText(exam)],
      ['Durasi', durationText(exam)],
      ['Jadwal', windowText(exam)],
      ['Kelas', classesText(exam)],
    ]) facts.append(el('dt', '', label), el('dd', '', value));

    card.append(head, tokenRow, facts, this.actions(exam));
    return card;
  }

  actions(exam) {
    const row = el('div', 'exam-actions mt-auto flex flex-wrap gap-2 pt-2');
    const action = (id, label, iconName, onClick, aria) => {
      const node = button(label, { iconName });
      node.dataset.action = id;
      node.setAttribute('aria-label', `${aria || label} ${exam.title}`);
      node.addEventListener('click', () => onClick(node));
      return node;
    };
    // The dialogs' modules load when first used.
    const lazy = (file, name) => () =>
      import(file)
        .then((module) => module[name]({ exam, onSaved: () => this.load() }))
        .catch((error) => toast(error.message, 'error'));
    const remove = action('delete', 'Hapus', 'fa-trash-can', lazy('./exam-delete.js', 'openDeleteExam'));
    remove.classList.add('text-danger');
    row.append(
      action('edit', 'Edit', 'fa-pen-to-square', () => openExamForm({ exam, onSaved: () => this.load() })),
      action('toggle', isActive(exam) ? 'Nonaktifkan' : 'Aktifkan', isActive(exam) ? 'fa-toggle-off' : 'fa-toggle-on', (node) => this.toggle(exam, node)),
      action('token', 'Token Baru', 'fa-rotate', (node) => this.newToken(exam, node), 'Buat token baru'),
      action('remedial', 'Remedial', 'fa-rotate-left', lazy('./exam-remedial.js', 'openRemedial'), 'Buat remedial'),
      action('essay', 'Nilai Essay', 'fa-marker', lazy('./essay-grading.js', 'openEssayGrading'), 'Nilai essay'),
      action('attendance', 'Daftar Hadir', 'fa-clipboard-list', lazy('./exam-documents.js', 'openAttendanceList'), 'Cetak daftar hadir'),
      action('report', 'Berita Acara', 'fa-file-signature', lazy('./exam-documents.js', 'openOfficialReport'), 'Cetak berita acara'),
      remove,
    );
    return row;
  }

  async toggle(exam, node) {
    this.startBusy(node);
    try {
      const result = await request(`/api/admin/exams/${exam.id}/toggle`, { method: 'PATCH', fallback: 'Gagal mengubah status ujian' });
      toast(result?.message || 'Status ujian berhasil diubah', 'success');
      await this.load();
    } catch (error) {
      toast(error.message, 'error');
    } finally {
      setBusy(node, false);
    }
  }

  async newToken(exam, node) {
    const ok = await confirmDialog({
      title: 'Buat token baru?',
      message: `Token ${exam.token} untuk "${exam.title}" diganti dengan token baru. Peserta yang belum masuk atau masuk ulang harus memakai token baru; sesi yang sedang berjalan tetap berlanjut.`,
      confirmLabel: `Ganti token ${exam.token}`,
    });
    if (!ok) return;
    this.startBusy(node);
    try {
      const result = await request(`/api/admin/exams/${exam.id}/regenerate-token`, { method: 'POST', body: {}, fallback: 'Gagal membuat token baru' });
      toast(`Token baru ${exam.title}: ${result?.token || ''}`, 'success');
      await this.load();
    } catch (error) {
      toast(error.message, 'error');
    } finally {
      setBusy(node, false);
    }
  }

  async copyToken(exam) {
    if (await copyText(exam.token)) {
      toast(`Token ${exam.token} disalin`, 'success');
      return;
    }
    showTokenForCopying(exam);
  }
}

// Neither clipboard way worked (an old browser, a refused permission): the
// token is shown selected, ready for the keyboard's own copy.
function showTokenForCopying(exam) {
  const box = el('div', 'space-y-3');
  const field = textInput({ name: 'token', value: exam.token });
  field.readOnly = true;
  field.classList.add('font-mono', 'text-lg', 'font-bold');
  box.append(el('p', 'text-sm text-ink-soft', 'Browser tidak mengizinkan penyalinan otomatis. Tekan Ctrl+C (atau tahan lalu pilih Salin) untuk menyalin token.'),
    labelled(`Token ${exam.title}`, field));
  openModal({ title: 'Salin Token', content: box });
  field.focus();
  field.select();
}
