// The student's answers on this device: kept in local storage at every
// change, with the questions still waiting for the server, so a reload, a
// crash or a dead network never loses what was typed.

// A question counts as answered when its text is not blank, is not "{}" or
// "[]", and, when it is a JSON object or list, has at least one member.
export function isAnswered(text) {
  if (text === undefined || text === null) return false;
  const value = String(text);
  const trimmed = value.trim();
  if (trimmed === '' || trimmed === '{}' || trimmed === '[]') return false;
  if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
    try {
      const parsed = JSON.parse(trimmed);
      if (Array.isArray(parsed)) return parsed.length > 0;
      if (parsed && typeof parsed === 'object') return Object.keys(parsed).length > 0;
    } catch {
      // not JSON: an ordinary text answer
    }
  }
  return true;
}

function readJSON(storage, key, fallback) {
  try {
    const raw = storage.getItem(key);
    if (raw === null) return fallback;
    const value = JSON.parse(raw);
    return value ?? fallback;
  } catch {
    return fallback;
  }
}

function writeJSON(storage, key, value) {
  try {
    storage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;  // storage full or blocked: the answer is still in memory and queued
  }
}

export function answersKey(sessionId) { return `cbt_exam_${sessionId}_answers`; }
export function doubtsKey(sessionId) { return `cbt_exam_${sessionId}_doubts`; }
export function pendingKey(sessionId) { return `cbt_exam_${sessionId}_pending`; }
export function savedAtKey(sessionId) { return `cbt_exam_${sessionId}_saved_at`; }

export class AnswerBook {
  constructor(sessionId, storage = window.localStorage) {
    this.sessionId = sessionId;
    this.storage = storage;
    this.answers = {};           // question id (text) -> answer text
    this.doubts = new Set();     // question ids (numbers)
    this.pending = new Set();    // question ids (text) waiting for the server
    this.lastSavedAt = null;     // Date of the last successful save
  }

  // Restores what this device holds, then takes over every saved answer of
  // the server for a question that has no local answer (or an empty one).
  // A local answer that differs from the server's is queued again, so an
  // answer typed just before a crash still reaches the server.
  restore(savedAnswers) {
    const stored = readJSON(this.storage, answersKey(this.sessionId), {});
    this.answers = stored && typeof stored === 'object' && !Array.isArray(stored) ? { ...stored } : {};
    const doubts = readJSON(this.storage, doubtsKey(this.sessionId), []);
    this.doubts = new Set(Array.isArray(doubts) ? doubts.map(Number).filter(Number.isFinite) : []);
    const pending = readJSON(this.storage, pendingKey(this.sessionId), []);
    this.pending = new Set(Array.isArray(pending) ? pending.map(String) : []);
    const savedAt = readJSON(this.storage, savedAtKey(this.sessionId), null);
    this.lastSavedAt = savedAt ? new Date(savedAt) : null;

    const server = savedAnswers && typeof savedAnswers === 'object' ? savedAnswers : {};
    for (const [id, text] of Object.entries(server)) {
      const local = this.answers[id];
      if (local === undefined || local === null || local === '') this.answers[id] = String(text ?? '');
    }
    for (const [id, text] of Object.entries(this.answers)) {
      if (Object.hasOwn(server, id) ? server[id] !== text : text !== '') this.pending.add(id);
    }
    this.persist();
  }

  get(questionId) {
    return this.answers[String(questionId)];
  }

  // Every change: memory, local storage and the waiting set at once.
  set(questionId, text) {
    const id = String(questionId);
    this.answers[id] = text;
    this.pending.add(id);
    this.persist();
  }

  isDoubtful(questionId) { return this.doubts.has(Number(questionId)); }

  setDoubt(questionId, doubtful) {
    const id = Number(questionId);
    if (doubtful) this.doubts.add(id); else this.doubts.delete(id);
    writeJSON(this.storage, doubtsKey(this.sessionId), [...this.doubts]);
  }

  hasPending() { return this.pending.size > 0; }

  // The batch to send now: every waiting question with its current answer
  // (an absent answer as the empty text).
  pendingBatch() {
    return [...this.pending].map((id) => ({ question_id: Number(id), selected_answer: this.answers[id] ?? '' }));
  }

  allAnswers() {
    return Object.entries(this.answers).map(([id, text]) => ({ question_id: Number(id), selected_answer: text ?? '' }));
  }

  // After a successful save: a question leaves the waiting set only when its
  // answer has not changed while the request was on its way.
  markSent(items) {
    for (const item of items) {
      const id = String(item.question_id);
      if ((this.answers[id] ?? '') === item.selected_answer) this.pending.delete(id);
    }
    this.lastSavedAt = new Date();
    this.persist();
  }

  persist() {
    writeJSON(this.storage, answersKey(this.sessionId), this.answers);
    writeJSON(this.storage, pendingKey(this.sessionId), [...this.pending]);
    if (this.lastSavedAt) writeJSON(this.storage, savedAtKey(this.sessionId), this.lastSavedAt.toISOString());
  }
}
