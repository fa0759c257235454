// The schedule of an exam as the student portal shows it: a badge, a text and
// whether the exam lies ahead or behind. Dates are compared as calendar days in
// the browser's own zone; times are shown as hh:mm.

const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'Mei', 'Jun', 'Jul', 'Agu', 'Sep', 'Okt', 'Nov', 'Des'];

const pad = (n) => String(n).padStart(2, '0');
const clock = (d) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;
const dayMonth = (d) => `${d.getDate()} ${SHORT_MONTHS[d.getMonth()]}`;
const sameDay = (a, b) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
const laterDay = (a, b) =>
  a.getFullYear() !== b.getFullYear() ? a.getFullYear() > b.getFullYear()
    : a.getMonth() !== b.getMonth() ? a.getMonth() > b.getMonth() : a.getDate() > b.getDate();

function parseTime(value) {
  if (!value) return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/**
 * The badge, the schedule text and whether the exam lies ahead or behind,
 * with dates compared as calendar days in the browser's zone.
 * @returns {{badge: string, tone: string, text: string, future: boolean, past: boolean}}
 */
export function describeSchedule(exam, now = new Date()) {
  const start = parseTime(exam.start_time);
  const end = parseTime(exam.end_time);
  const prefix = (d) => (sameDay(d, now) ? '' : `${dayMonth(d)}, `);

  if (!start && !end) return { badge: 'Aktif Setiap Saat', tone: 'ok', text: 'Fleksibel (Kapan Saja)', future: false, past: false };

  let text;
  if (start && end) {
    text = sameDay(start, end)
      ? `${prefix(start)}${clock(start)} - ${clock(end)} WIB`
      : `${dayMonth(start)} - ${dayMonth(end)}`;
  } else if (start) {
    text = `${prefix(start)}Mulai ${clock(start)} WIB`;
  } else {
    text = `${prefix(end)}Sampai ${clock(end)} WIB`;
  }

  if (start && now < start) {
    return { badge: laterDay(start, now) ? 'Mendatang' : 'Belum Dimulai', tone: 'info', text, future: true, past: false };
  }
  if (end && now > end) return { badge: 'Waktu Berakhir', tone: 'muted', text, future: false, past: true };
  return { badge: 'Aktif Hari Ini', tone: 'ok', text, future: false, past: false };
}

