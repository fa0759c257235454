// The player's answer book on its own: what counts as answered, what a
// reload restores, and which answers wait for the server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { AnswerBook, isAnswered } from '../../public/js/player/answers.js';

class MemoryStorage {
  constructor() { this.items = new Map(); }
  getItem(key) { return this.items.has(key) ? this.items.get(key) : null; }
  setItem(key, value) { this.items.set(key, String(value)); }
  removeItem(key) { this.items.delete(key); }
}

test('answered means a non-blank text that is not an empty object or list', () => {
  const cases = [
    [undefined, false], [null, false], ['', false], ['   ', false], ['{}', false], ['[]', false],
    [' { } ', false], ['{"A1":"B2"}', true], ['["x"]', true], ['C', true], ['C,A', true],
    ['{"0":"Y"}', true], ['{ not json', true], [' jawaban ', true],
  ];
  for (const [text, expected] of cases) assert.equal(isAnswered(text), expected, JSON.stringify(text));
});

test('every change is stored at once under the session keys and waits for the server', () => {
  const storage = new MemoryStorage();
  const book = new AnswerBook(7, storage);
  book.restore(null);
  book.set(11, 'C,A');
  book.setDoubt(11, true);
  assert.deepEqual(JSON.parse(storage.getItem('cbt_exam_7_answers')), { 11: 'C,A' });
  assert.deepEqual(JSON.parse(storage.getItem('cbt_exam_7_doubts')), [11]);
  assert.deepEqual(book.pendingBatch(), [{ question_id: 11, selected_answer: 'C,A' }]);

  // A reload: a new book on the same storage finds the answer, the doubt
  // mark and the answer still waiting.
  const reloaded = new AnswerBook(7, storage);
  reloaded.restore(null);
  assert.equal(reloaded.get(11), 'C,A');
  assert.equal(reloaded.isDoubtful(11), true);
  assert.deepEqual(reloaded.pendingBatch(), [{ question_id: 11, selected_answer: 'C,A' }]);
});

test('server answers fill only the questions without a local answer', () => {
  const storage = new MemoryStorage();
  storage.setItem('cbt_exam_3_answers', JSON.stringify({ 1: 'B', 2: '' }));
  const book = new AnswerBook(3, storage);
  book.restore({ 1: 'A', 2: 'D', 4: 'E' });
  assert.equal(book.get(1), 'B');  // the device's newer answer wins
  assert.equal(book.get(2), 'D');
  assert.equal(book.get(4), 'E');
  // Only the answer the server does not hold yet is sent again.
  assert.deepEqual(book.pendingBatch(), [{ question_id: 1, selected_answer: 'B' }]);
});

test('an answer changed while its save was on the way keeps waiting', () => {
  const book = new AnswerBook(5, new MemoryStorage());
  book.restore({});
  book.set(1, 'A');
  book.set(2, 'x');
  const sent = book.pendingBatch();
  book.set(2, 'xy');  // typed on while the request travelled
  book.markSent(sent);
  assert.deepEqual(book.pendingBatch(), [{ question_id: 2, selected_answer: 'xy' }]);
  assert.ok(book.lastSavedAt instanceof Date);
});
