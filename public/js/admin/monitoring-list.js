// Sums and search texts over the whole monitoring list. They run on every
// refresh over thousands of sessions, so they make one pass and build no
// text per session unless the student's record changed.

/** The four counters of the whole list, in one pass. */
export function countSessions(list) {
  const counts = { all: list.length, in_progress: 0, locked: 0, violations: 0 };
  for (const session of list) {
    if (session.status === 'in_progress') counts.in_progress++;
    else if (session.status === 'locked') counts.locked++;
    counts.violations += Number(session.violations_count) || 0;
  }
  return counts;
}

// What the text filter searches: name, user name, class and school.
const SEARCHED = ['full_name', 'username', 'class_name', 'school'];

/** Whether two sessions carry the same searched fields of the student. */
export function sameStudent(a, b) {
  for (const field of SEARCHED) if (a[field] !== b[field]) return false;
  return true;
}

/** The lower-case text the filter looks in, with the fields it came from. */
export function searchEntry(session) {
  const from = {};
  for (const field of SEARCHED) from[field] = session[field];
  return { from, text: SEARCHED.map((field) => session[field] || '').join('\u0000').toLocaleLowerCase('id-ID') };
}
