// The schedule badge and text of the student portal's exam cards, computed
// in the school's zone (the browser's zone in real use).
process.env.TZ = 'Asia/Jakarta';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { describeSchedule } from '../../public/js/schedule.js';

// Tuesday 15 December 2026, 10:00 WIB.
const now = new Date('2026-12-15T10:00:00+07:00');

test('badge, text and state for each kind of window', () => {
  const cases = [
    { name: 'no window', start: null, end: null, badge: 'Aktif Setiap Saat', text: 'Fleksibel (Kapan Saja)', future: false, past: false },
    { name: 'running today', start: '2026-12-15T07:30:00+07:00', end: '2026-12-15T12:00:00+07:00', badge: 'Aktif Hari Ini', text: '07:30 - 12:00 WIB', future: false, past: false },
    { name: 'later today', start: '2026-12-15T13:00:00+07:00', end: '2026-12-15T15:00:00+07:00', badge: 'Belum Dimulai', text: '13:00 - 15:00 WIB', future: true, past: false },
    { name: 'over today', start: '2026-12-15T07:00:00+07:00', end: '2026-12-15T09:59:00+07:00', badge: 'Waktu Berakhir', text: '07:00 - 09:59 WIB', future: false, past: true },
    { name: 'tomorrow', start: '2026-12-16T07:30:00+07:00', end: '2026-12-16T09:00:00+07:00', badge: 'Mendatang', text: '16 Des, 07:30 - 09:00 WIB', future: true, past: false },
    { name: 'yesterday', start: '2026-12-14T07:30:00+07:00', end: '2026-12-14T09:00:00+07:00', badge: 'Waktu Berakhir', text: '14 Des, 07:30 - 09:00 WIB', future: false, past: true },
    { name: 'over several days', start: '2026-12-14T07:00:00+07:00', end: '2026-12-18T16:00:00+07:00', badge: 'Aktif Hari Ini', text: '14 Des - 18 Des', future: false, past: false },
    { name: 'only a start, today, begun', start: '2026-12-15T08:00:00+07:00', end: null, badge: 'Aktif Hari Ini', text: 'Mulai 08:00 WIB', future: false, past: false },
    { name: 'only a start, in May', start: '2027-05-03T08:00:00+07:00', end: null, badge: 'Mendatang', text: '3 Mei, Mulai 08:00 WIB', future: true, past: false },
    { name: 'only an end, tonight', start: null, end: '2026-12-15T21:00:00+07:00', badge: 'Aktif Hari Ini', text: 'Sampai 21:00 WIB', future: false, past: false },
    { name: 'only an end, in August, passed', start: null, end: '2026-08-17T10:00:00+07:00', badge: 'Waktu Berakhir', text: '17 Agu, Sampai 10:00 WIB', future: false, past: true },
  ];
  for (const c of cases) {
    const exam = {};
    if (c.start) exam.start_time = c.start;
    if (c.end) exam.end_time = c.end;
    const got = describeSchedule(exam, now);
    assert.deepEqual(
      { badge: got.badge, text: got.text, future: got.future, past: got.past },
      { badge: c.badge, text: c.text, future: c.future, past: c.past },
      c.name,
    );
  }
});

test('calendar days are the local ones, not UTC', () => {
  // 00:30 WIB on the 16th is still the 15th in UTC; for the school it is tomorrow.
  const exam = { start_time: '2026-12-16T00:30:00+07:00', end_time: '2026-12-16T02:00:00+07:00' };
  const got = describeSchedule(exam, new Date('2026-12-15T23:00:00+07:00'));
  assert.equal(got.badge, 'Mendatang');
  assert.equal(got.text, '16 Des, 00:30 - 02:00 WIB');
  // A start written in another zone is shown in the local clock.
  const utc = describeSchedule({ start_time: '2026-12-15T01:00:00Z' }, now);
  assert.equal(utc.text, 'Mulai 08:00 WIB');
});
