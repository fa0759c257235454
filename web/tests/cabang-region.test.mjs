// Who a regional officer sees: which accounts are bound to a region, how
// district names are compared, the header texts, and which rows stay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assignedRegion, assignmentLine, districtCore, roleBadge, rowsOfRegion } from '../../public/js/cabang/region.js';

test('an officer is bound to a region unless the region is blank, "Pusat", the province or contains "semua" or "korwil"', () => {
  const cases = [
    ['Kota Semarang', 'Kota Semarang'], ['  Kab. Pati ', 'Kab. Pati'], ['', ''], ['   ', ''], [null, ''],
    ['Pusat', ''], ['PUSAT', ''], ['Pusat Kota', 'Pusat Kota'], ['Semua Kabupaten / Kota', ''], ['semua', ''],
    ['Korwil Jateng', ''], ['Jawa Tengah', ''], [' jawa tengah ', ''], ['Jawa Tengah Selatan', 'Jawa Tengah Selatan'],
  ];
  for (const [cabang, expected] of cases) assert.equal(assignedRegion({ cabang }), expected, JSON.stringify(cabang));
});

test('district names compare by their core, whatever the prefix', () => {
  const cases = [
    ['Kab. Semarang', 'semarang'], ['Kota Semarang', 'semarang'], ['Kabupaten Semarang', 'semarang'],
    ['KAB SEMARANG', 'semarang'], ['semarang', 'semarang'], ['Semarang Raya', 'semarang raya'],
    ['Kota', ''], ['', ''], [undefined, ''],
  ];
  for (const [name, core] of cases) assert.equal(districtCore(name), core, JSON.stringify(name));
});

test('the rows of the officer\'s district stay; an unrestricted officer keeps them all', () => {
  const rows = ['Kota Semarang', 'Kab. Semarang', 'Semarang Raya', 'Kab. Kudus', null].map((cabang, id) => ({ id, cabang }));
  assert.deepEqual(rowsOfRegion(rows, 'Kota Semarang').map((r) => r.id), [0, 1]);
  assert.deepEqual(rowsOfRegion(rows, 'Kudus').map((r) => r.id), [3]);
  assert.equal(rowsOfRegion(rows, ''), rows);
});

test('the header names the assignment', () => {
  const cases = [
    [{ username: 'mon_semarang', full_name: 'Monitoring Kota Semarang', cabang: 'Kota Semarang' }, 'PENGAWAS KOTA SEMARANG', 'Monitoring Kota Semarang • Penugasan: Kota Semarang'],
    [{ username: 'korwil_jateng', full_name: 'Monitoring Korwil Jateng', cabang: 'Jawa Tengah' }, 'KORWIL JAWA TENGAH', 'Monitoring Korwil Jateng • Penugasan: Semua Kabupaten / Kota'],
    [{ username: 'admin', full_name: '', cabang: 'Pusat' }, 'SUPER ADMIN / PENGAWAS PUSAT', 'admin • Penugasan: Semua Kabupaten / Kota'],
  ];
  for (const [user, badge, line] of cases) {
    assert.equal(roleBadge(user), badge);
    assert.equal(assignmentLine(user), line);
  }
});
