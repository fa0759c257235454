// The student roster the browser benchmarks start from: `count` students of
// one regency, imported through the import route as a school would.

function rosterCSV(prefix, count, name) {
  const lines = ['NIS;Nama;Kelas;Sesi;Sekolah;Kabupaten'];
  for (let n = 1; n <= count; n++) {
    lines.push(`${prefix}${String(n).padStart(5, '0')};${name} ${n};Kelas ${1 + (n % 30)};Sesi ${1 + (n % 3)};SMA ${1 + (n % 12)};Kab. Kudus`);
  }
  return lines.join('\n');
}

/** Replaces the seeded students with `count` new ones named prefix00001, prefix00002, … */
export async function importRoster(server, admin, { prefix, count, name }) {
  await admin.post('/api/admin/students/bulk-delete', { mode: 'all' });
  const imported = await fetch(`${server.baseUrl}/api/admin/students/import`, {
    method: 'POST', headers: { Cookie: admin.cookie, 'Content-Type': 'text/csv' }, body: rosterCSV(prefix, count, name),
  });
  if (!imported.ok) throw new Error(`import: ${imported.status} ${await imported.text()}`);
}
