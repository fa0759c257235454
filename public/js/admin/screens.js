// The twelve screens of the administrator portal in sidebar order. Each
// screen module exports mount(container, context) and returns {stop()}; the
// shell loads a module only when its screen is first opened.

export const SCREENS = [
  { id: 'dashboard', label: 'Dashboard', icon: 'fa-gauge-high', load: () => import('./dashboard.js') },
  { id: 'regional', label: 'Monitoring Kabupaten', icon: 'fa-map-location-dot', load: () => import('./regional.js') },
  { id: 'leaderboard', label: 'Leaderboard & Peringkat', icon: 'fa-trophy', load: () => import('./leaderboard.js') },
  { id: 'students', label: 'Data Siswa & Import', icon: 'fa-user-graduate', load: () => import('./students.js') },
  { id: 'banks', label: 'Bank Soal (.docx)', icon: 'fa-book-open', load: () => import('./banks.js') },
  { id: 'exams', label: 'Jadwal Ujian & Token', icon: 'fa-calendar-check', load: () => import('./exams.js') },
  { id: 'monitoring', label: 'Monitoring Peserta', icon: 'fa-desktop', load: () => import('./monitoring.js') },
  { id: 'results', label: 'Laporan & Export Nilai', icon: 'fa-file-export', load: () => import('./results.js') },
  { id: 'item-analysis', label: 'Analisis Butir Soal', icon: 'fa-chart-column', load: () => import('./item-analysis.js') },
  { id: 'officers', label: 'Akun Pengawas Wilayah', icon: 'fa-user-shield', load: () => import('./officers.js') },
  { id: 'settings', label: 'Pengaturan Aplikasi', icon: 'fa-gear', load: () => import('./settings.js') },
  { id: 'admin-users', label: 'Akun Admin & Password', icon: 'fa-key', load: () => import('./admin-users.js') },
];

export function findScreen(id) {
  return SCREENS.find((screen) => screen.id === id) || null;
}
