// Students screen: the table of student accounts with search and filters,
// paging for lists of thousands, and the actions on one, several or all.
import { request } from '../api.js';
import { el, icon } from '../dom.js';
import { confirmDialog, toast } from '../ui.js';
import { cellText, formatCount } from './format.js';
import { button, labelled, selectInput, setOptions, textInput } from './form.js';
import { openAddStudent, openImportStudents, openResetPassword } from './student-dialogs.js';
import { openBulkDelete } from './student-bulk.js';

const PAGE_SIZE = 50;
const SEARCH_DELAY = 300;
const ALL = '';

const COLUMNS = ['No', 'Username', 'Nama Lengkap', 'Kelas', 'Sesi', 'Sekolah', 'Kabupaten / Kota', 'Password', 'Aksi'];

export function mount(container) {
  const screen = new StudentsScreen(container);
  screen.start();
  return { stop: () => screen.stop() };
}

class StudentsScreen {
  constructor(container) {
    this.container = container;
    this.students = [];
    this.page = 0;
    this.selected = new Set();
    this.searchTimer = 0;
    this.listAbort = null;
    this.stopped = false;
  }

  start() {
    this.render();
    this.loadFilters();
    this.load();
  }

  stop() {
    this.stopped = true;
    clearTimeout(this.searchTimer);
    if (this.listAbort) this.listAbort.abort();
  }

  // --- Layout ---------------------------------------------------------------

  render() {
    const toolbar = el('div', 'card mb-4 p-4');
    const actions = el('div', 'flex flex-wrap gap-2');
    const add = button('Tambah Siswa', { kind: 'primary', iconName: 'fa-user-plus' });
    add.addEventListener('click', () => openAddStudent({ regions: this.regions || [], onSaved: () => this.refreshAll() }));
    const importButton = button('Import Siswa', { iconName: 'fa-file-import' });
    importButton.addEventListener('click', () => openImportStudents({ onImported: () => this.refreshAll() }));
    const template = el('a', 'btn btn-secondary');
    template.href = '/api/admin/students/template';
    template.setAttribute('download', 'Template_Data_Siswa_CBT.xlsx');
    template.append(icon('fa-file-excel'), el('span', '', 'Unduh Template Excel'));
    const cards = button('Cetak Kartu', { iconName: 'fa-id-card' });
    cards.addEventListener('click', async () => {
      const { openStudentCards } = await import('./student-cards.js');
      openStudentCards({ classes: this.classes || [] });
    });
    const bulk = button('Hapus Massal', { iconName: 'fa-trash-can' });
    bulk.classList.add('text-danger');
    bulk.addEventListener('click', () => this.openBulk());
    actions.append(add, importButton, template, cards, bulk);

    this.search = textInput({ name: 'search', type: 'search', placeholder: 'Username atau nama…' });
    this.search.addEventListener('input', () => {
      clearTimeout(this.searchTimer);
      this.searchTimer = setTimeout(() => this.reload(), SEARCH_DELAY);
    });
    this.classFilter = selectInput({ name: 'class_name', options: [[ALL, 'Semua Kelas']] });
    this.schoolFilter = selectInput({ name: 'school', options: [[ALL, 'Semua Sekolah']] });
    this.regionFilter = selectInput({ name: 'cabang', options: [[ALL, 'Semua Kabupaten / Kota']] });
    for (const filter of [this.classFilter, this.schoolFilter, this.regionFilter]) filter.addEventListener('change', () => this.reload());
    const filters = el('div', 'mt-4 grid gap-3 sm:grid-cols-2 xl:grid-cols-4');
    filters.append(
      labelled('Cari siswa', this.search),
      labelled('Kelas', this.classFilter),
      labelled('Sekolah', this.schoolFilter),
      labelled('Kabupaten / Kota', this.regionFilter),
    );
    toolbar.append(actions, filters);

    this.summary = el('p', 'mb-2 text-sm text-ink-soft');
    this.summary.setAttribute('role', 'status');
    const wrap = el('div', 'data-table-wrap max-h-[65vh]');
    const table = el('table', 'data-table');
    table.setAttribute('aria-label', 'Daftar siswa');
    const head = el('thead');
    const headRow = el('tr');
    this.selectPage = el('input');
    this.selectPage.type = 'checkbox';
    this.selectPage.setAttribute('aria-label', 'Pilih semua siswa di halaman ini');
    this.selectPage.addEventListener('change', () => this.togglePage(this.selectPage.checked));
    const selectCell = el('th');
    selectCell.append(this.selectPage);
    headRow.append(selectCell, ...COLUMNS.map((name) => el('th', name === 'No' ? 'num' : '', name)));
    head.append(headRow);
    this.body = el('tbody');
    table.append(head, this.body);
    wrap.append(table);

    this.pager = el('div', 'mt-3 flex flex-wrap items-center justify-between gap-2 text-sm');
    this.container.append(toolbar, this.summary, wrap, this.pager);
  }

  // --- Data -------------------------------------------------------------------

  filters() {
    return { class_name: this.classFilter.value, school: this.schoolFilter.value, cabang: this.regionFilter.value };
  }

  async loadFilters() {
    try {
      const data = await request('/api/admin/students/filters', { fallback: 'Gagal memuat pilihan filter' });
      if (this.stopped) return;
      this.classes = data?.classes || [];
      this.regions = data?.cabangs || [];
      setOptions(this.classFilter, [[ALL, 'Semua Kelas'], ...this.classes]);
      setOptions(this.schoolFilter, [[ALL, 'Semua Sekolah'], ...(data?.schools || [])]);
      setOptions(this.regionFilter, [[ALL, 'Semua Kabupaten / Kota'], ...this.regions]);
    } catch (error) {
      if (!this.stopped) toast(error.message, 'error');
    }
  }

  // New students can bring new classes, schools and regions to filter by.
  refreshAll() {
    this.loadFilters();
    this.reload();
  }

  reload() {
    this.page = 0;
    this.load();
  }

  async load() {
    if (this.listAbort) this.listAbort.abort();
    const abort = new AbortController();
    this.listAbort = abort;
    this.body.setAttribute('aria-busy', 'true');
    try {
      const list = await request('/api/admin/students', {
        query: { search: this.search.value.trim(), ...this.filters() },
        signal: abort.signal,
        fallback: 'Gagal memuat data siswa',
      });
      if (abort.signal.aborted) return;
      this.students = Array.isArray(list) ? list : [];
      const present = new Set(this.students.map((s) => s.id));
      for (const id of this.selected) if (!present.has(id)) this.selected.delete(id);
      this.renderPage();
    } catch (error) {
      if (error.name === 'AbortError' || abort.signal.aborted) return;
      this.students = [];
      this.showMessage(error.message, true);
    } finally {
      if (this.listAbort === abort) this.body.removeAttribute('aria-busy');
    }
  }

  // --- Table --------------------------------------------------------------------

  showMessage(text, failed = false) {
    const row = el('tr');
    const cell = el('td', `py-10 text-center ${failed ? 'text-danger font-semibold' : 'text-ink-soft'}`, text);
    cell.colSpan = COLUMNS.length + 1;
    row.append(cell);
    this.body.replaceChildren(row);
    this.summary.textContent = failed ? '' : 'Tidak ada siswa yang cocok.';
    this.pager.replaceChildren();
  }

  pageCount() {
    return Math.max(1, Math.ceil(this.students.length / PAGE_SIZE));
  }

  renderPage() {
    if (this.students.length === 0) {
      this.showMessage('Belum ada data siswa ditemukan. Tambahkan siswa atau import dari berkas Excel / CSV.');
      this.selectPage.checked = false;
      return;
    }
    this.page = Math.min(this.page, this.pageCount() - 1);
    const from = this.page * PAGE_SIZE;
    const rows = this.students.slice(from, from + PAGE_SIZE).map((student, i) => this.row(student, from + i + 1));
    this.body.replaceChildren(...rows);
    this.selectPage.checked = rows.length > 0 && this.pageStudents().every((s) => this.selected.has(s.id));
    const to = Math.min(from + PAGE_SIZE, this.students.length);
    const chosen = this.selected.size ? `, ${formatCount(this.selected.size)} dipilih` : '';
    this.summary.textContent = `Menampilkan ${formatCount(from + 1)}–${formatCount(to)} dari ${formatCount(this.students.length)} siswa${chosen}`;
    this.renderPager();
  }

  pageStudents() {
    const from = this.page * PAGE_SIZE;
    return this.students.slice(from, from + PAGE_SIZE);
  }

  row(student, number) {
    const tr = el('tr');
    tr.dataset.studentId = String(student.id);
    const pick = el('input');
    pick.type = 'checkbox';
    pick.checked = this.selected.has(student.id);
    pick.setAttribute('aria-label', `Pilih ${student.username}`);
    pick.addEventListener('change', () => {
      if (pick.checked) this.selected.add(student.id);
      else this.selected.delete(student.id);
      this.renderPage();
    });
    const pickCell = el('td');
    pickCell.append(pick);
    const actions = el('td');
    const reset = el('button', 'icon-button');
    reset.type = 'button';
    reset.setAttribute('aria-label', `Reset password ${student.username}`);
    reset.title = 'Reset password';
    reset.append(icon('fa-key'));
    reset.addEventListener('click', () => openResetPassword({ student, onSaved: () => this.load() }));
    const remove = el('button', 'icon-button danger');
    remove.type = 'button';
    remove.setAttribute('aria-label', `Hapus ${student.username}`);
    remove.title = 'Hapus siswa';
    remove.append(icon('fa-trash-can'));
    remove.addEventListener('click', () => this.deleteOne(student));
    actions.append(reset, remove);
    tr.append(
      pickCell,
      el('td', 'num', String(number)),
      el('td', 'font-mono', student.username),
      el('td', 'font-semibold', cellText(student.full_name)),
      el('td', '', cellText(student.class_name)),
      el('td', '', cellText(student.session_group)),
      el('td', '', cellText(student.school)),
      el('td', '', cellText(student.cabang)),
      el('td', 'font-mono', cellText(student.password)),
      actions,
    );
    return tr;
  }

  renderPager() {
    const pages = this.pageCount();
    const prev = button('Sebelumnya', { iconName: 'fa-chevron-left' });
    prev.disabled = this.page === 0;
    prev.addEventListener('click', () => this.goTo(this.page - 1));
    const next = button('Berikutnya', { iconName: 'fa-chevron-right' });
    next.disabled = this.page >= pages - 1;
    next.addEventListener('click', () => this.goTo(this.page + 1));
    const where = el('span', 'text-ink-soft', `Halaman ${formatCount(this.page + 1)} dari ${formatCount(pages)}`);
    const nav = el('div', 'flex gap-2');
    nav.append(prev, next);
    this.pager.replaceChildren(where, nav);
  }

  goTo(page) {
    this.page = Math.max(0, Math.min(page, this.pageCount() - 1));
    this.renderPage();
  }

  togglePage(checked) {
    for (const student of this.pageStudents()) {
      if (checked) this.selected.add(student.id);
      else this.selected.delete(student.id);
    }
    this.renderPage();
  }

  // --- Actions ------------------------------------------------------------------

  async deleteOne(student) {
    const name = (student.full_name || '').trim() || student.username;
    const ok = await confirmDialog({
      title: 'Hapus siswa?',
      message: `Akun ${name} (${student.username}) beserta seluruh sesi dan jawaban ujiannya akan dihapus permanen.`,
      confirmLabel: 'Hapus siswa',
      danger: true,
    });
    if (!ok) return;
    try {
      const result = await request(`/api/admin/students/${student.id}`, { method: 'DELETE', fallback: 'Gagal menghapus siswa' });
      toast(result?.message || 'Data siswa berhasil dihapus', 'success');
      this.selected.delete(student.id);
      this.load();
    } catch (error) {
      toast(error.message, 'error');
    }
  }

  openBulk() {
    const labels = { class_name: this.classFilter, school: this.schoolFilter, cabang: this.regionFilter };
    const activeFilters = Object.entries(this.filters())
      .filter(([, value]) => value)
      .map(([key, value]) => ({ key, label: labels[key].labels[0]?.textContent || key, value }));
    openBulkDelete({
      selectedIds: [...this.selected],
      filters: this.filters(),
      activeFilters,
      searchActive: this.search.value.trim() !== '',
      onDeleted: () => {
        this.selected.clear();
        this.refreshAll();
      },
    });
  }
}
