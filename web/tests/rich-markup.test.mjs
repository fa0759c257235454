// The question authors' light markup, before sanitising.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { markupToHTML } from '../../public/js/markup.js';

test('pictures, bold, italic and line breaks become HTML', () => {
  const cases = [
    ['![Peta Jawa](/uploads/peta.png)', '<img src="/uploads/peta.png" alt="Peta Jawa">'],
    ['![a"b](/x.png)', '<img src="/x.png" alt="a&quot;b">'],
    ['Ibu kota **Indonesia** adalah', 'Ibu kota <strong>Indonesia</strong> adalah'],
    ['kata *miring* saja', 'kata <em>miring</em> saja'],
    ['**tebal** dan *miring*', '<strong>tebal</strong> dan <em>miring</em>'],
    ['baris satu\nbaris dua\r\nbaris tiga', 'baris satu<br>baris dua<br>baris tiga'],
  ];
  for (const [input, expected] of cases) assert.equal(markupToHTML(input), expected, input);
});

test('a star between numbers or letters stays a star', () => {
  for (const input of ['2*3 dan 4*5', 'a*b*c', 'x * y * z']) assert.equal(markupToHTML(input), input);
});

test('text made of block elements keeps its line breaks as they are', () => {
  const table = '<table>\n<tr><td>1</td></tr>\n</table>';
  assert.equal(markupToHTML(table), table);
  assert.equal(markupToHTML('<p>satu</p>\n<p>dua</p>'), '<p>satu</p>\n<p>dua</p>');
  assert.equal(markupToHTML(null), '');
});
