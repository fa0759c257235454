// Who an officer may see. The server already limits every answer to the
// officer's region; the page applies the same rule once more to what it
// shows, because the server's region match is deliberately loose (it also
// lets a region's neighbours of the same name through).

// The province holds every region: its coordinator is not narrowed to a
// region named after the province, as the server decides too.
const PROVINCE = 'jawa tengah';

/** The officer's region, or '' when the officer sees every region. */
export function assignedRegion(user) {
  const region = String(user?.cabang ?? '').trim();
  const lower = region.toLowerCase();
  if (!lower || lower.includes('semua') || lower.includes('korwil') || lower === 'pusat' || lower === PROVINCE) return '';
  return region;
}

/**
 * The core of a district name, so "Kab. Semarang", "Kabupaten Semarang" and
 * "semarang" compare equal. The words go in this order: "kab" alone would
 * otherwise eat the front of "kabupaten" and leave "upaten".
 */
export function districtCore(name) {
  let core = String(name ?? '').toLowerCase();
  for (const word of ['kabupaten', 'kab.', 'kab', 'kota']) core = core.split(word).join('');
  return core.trim();
}

/** Keeps the rows of the officer's district (all rows for an unrestricted officer). */
export function rowsOfRegion(rows, region, field = 'cabang') {
  if (!region) return rows;
  const core = districtCore(region);
  return rows.filter((row) => districtCore(row[field]) === core);
}

/** The header badge. */
export function roleBadge(user) {
  const region = assignedRegion(user);
  if (region) return `PENGAWAS ${region.toLocaleUpperCase('id-ID')}`;
  if (String(user?.username ?? '').toLowerCase().includes('korwil')) return 'KORWIL JAWA TENGAH';
  return 'SUPER ADMIN / PENGAWAS PUSAT';
}

/** "Nama • Penugasan: Kota Semarang" */
export function assignmentLine(user) {
  const name = String(user?.full_name ?? '').trim() || String(user?.username ?? '');
  return `${name} • Penugasan: ${assignedRegion(user) || 'Semua Kabupaten / Kota'}`;
}
