// One widget per kind of question. Each widget draws into its container,
// reports every change of the answer text through onChange, and never
// redraws a text field while the student types in it.
import { el } from '../dom.js';
import { optionLetter } from '../letters.js';
import { renderRich, textDirection } from '../rich.js';

function optionKeys(question) {
  return (question.options || []).map((option) => String(option.key ?? ''));
}

// How a question is presented, by its type and, for matching, its keys.
export function widgetKind(question) {
  const type = question.question_type;
  if (type === 'BNR') return 'truefalse';
  if (type === 'JDX' || type === 'JD' || optionKeys(question).some((key) => key.endsWith('1') || key.endsWith('2'))) {
    return 'matching';
  }
  if (type === 'ESY' || type === 'essay') return 'essay';
  if (type === 'SKT') return 'short';
  if (type === 'PGX') return 'multiple';
  return 'single';
}

function parseObject(text) {
  try {
    const value = JSON.parse(text || '{}');
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

// The left and right columns of a matching question: keys ending in "1" on
// the left when any key ends in "1" or "2", otherwise the first half.
export function splitMatching(options) {
  const list = options || [];
  const coded = list.some((o) => String(o.key ?? '').endsWith('1') || String(o.key ?? '').endsWith('2'));
  if (coded) {
    return {
      left: list.filter((o) => String(o.key ?? '').endsWith('1')),
      right: list.filter((o) => !String(o.key ?? '').endsWith('1')),
    };
  }
  const half = Math.ceil(list.length / 2);
  return { left: list.slice(0, half), right: list.slice(half) };
}

// Item texts lose a leading pair code such as A1., [A1] or (B2).
export function stripPairCode(text) {
  return String(text ?? '').replace(/^((?:\s*<[^>]+>)*\s*)(?:\[[A-Za-z]\d+\]|\([A-Za-z]\d+\)|[A-Za-z]\d+\.)\s*/, '$1');
}

function richSpan(className, text) {
  return renderRich(el('span', className), text);
}

// A row that holds a letter or a number beside a text runs in the text's
// direction, so in an Arabic option the letter stands at the right, where
// the Arabic text begins.
function followDirection(row, richText) {
  if (textDirection(richText.textContent) === 'rtl') row.dir = 'rtl';
}

// One option of a choice question: its input (value = the option's key),
// its letter and its text, appended to the list; returns the input.
function optionRow(list, type, option, position) {
  const label = el('label', 'pl-option');
  const input = el('input');
  input.type = type;
  input.value = String(option.key ?? '');
  input.className = 'pl-option-input';
  const text = richSpan('pl-option-text rich', option.text);
  label.append(input, el('span', 'pl-letter', optionLetter(position)), text);
  followDirection(label, text);
  list.append(label);
  return input;
}

// The keyboard's letter keys: the option at that position is picked as a
// click would pick it; false when there is no such option. The focus moves
// to it only when it was on another option already, so after a letter the
// arrow keys still change the question.
function letterChooser(inputs, pick) {
  return {
    chooseLetter(position) {
      const input = inputs[position];
      if (!input) return false;
      if (inputs.includes(document.activeElement)) input.focus();
      pick(input);
      return true;
    },
  };
}

function singleChoice(container, question, answer, onChange) {
  const list = el('div', 'pl-options');
  list.setAttribute('role', 'radiogroup');
  list.setAttribute('aria-label', 'Pilihan jawaban');
  const inputs = (question.options || []).map((option, position) => {
    const input = optionRow(list, 'radio', option, position);
    input.name = `q-${question.id}`;
    input.checked = answer === input.value && answer !== undefined;
    input.addEventListener('change', () => { if (input.checked) onChange(input.value); });
    return input;
  });
  container.append(list);
  return letterChooser(inputs, (input) => {
    input.checked = true;
    onChange(input.value);
  });
}

function multipleChoice(container, question, answer, onChange) {
  container.append(el('p', 'pl-note', 'Pilih satu atau lebih jawaban yang benar (boleh lebih dari satu).'));
  const list = el('div', 'pl-options');
  list.setAttribute('role', 'group');
  list.setAttribute('aria-label', 'Pilihan jawaban');
  // The order of ticking is kept: "C,A" when C was ticked before A.
  let chosen = String(answer ?? '').split(',').filter((key) => key !== '');
  const toggle = (input) => {
    if (input.checked) {
      if (!chosen.includes(input.value)) chosen.push(input.value);
    } else {
      chosen = chosen.filter((key) => key !== input.value);
    }
    onChange(chosen.join(','));
  };
  const inputs = (question.options || []).map((option, position) => {
    const input = optionRow(list, 'checkbox', option, position);
    input.checked = chosen.includes(input.value);
    input.addEventListener('change', () => toggle(input));
    return input;
  });
  container.append(list);
  return letterChooser(inputs, (input) => {
    input.checked = !input.checked;
    toggle(input);
  });
}

function trueFalse(container, question, answer, onChange) {
  const marks = parseObject(answer);
  const table = el('div', 'pl-statements');
  (question.options || []).forEach((option, position) => {
    const rowKey = String(option.key ?? '') === '' ? String(position) : String(option.key);
    const row = el('div', 'pl-statement');
    const text = richSpan('pl-statement-text rich', option.text);
    text.id = `bnr-${question.id}-${position}`;
    const pair = el('div', 'pl-truth');
    pair.setAttribute('role', 'radiogroup');
    pair.setAttribute('aria-labelledby', text.id);
    for (const [value, caption, kind] of [['Y', '✓ Benar', 'true'], ['N', '✕ Salah', 'false']]) {
      const label = el('label', `pl-truth-choice pl-truth-${kind}`);
      const input = el('input');
      input.type = 'radio';
      input.name = `bnr-${question.id}-${rowKey}`;
      input.value = value;
      input.checked = marks[rowKey] === value;
      input.className = 'pl-option-input';
      input.addEventListener('change', () => {
        if (!input.checked) return;
        marks[rowKey] = value;
        onChange(JSON.stringify(marks));
      });
      label.append(input, el('span', '', caption));
      pair.append(label);
    }
    row.append(el('span', 'pl-statement-number', `${position + 1}.`), text, pair);
    followDirection(row, text);
    table.append(row);
  });
  container.append(table);
  return {};
}

function matching(container, question, answer, onChange) {
  const pairs = parseObject(answer);
  const { left, right } = splitMatching(question.options);
  let selectedLeft = null;
  const rightByKey = new Map(right.map((option) => [String(option.key ?? ''), option]));
  const warning = el('p', 'pl-warning');
  warning.setAttribute('role', 'alert');
  warning.hidden = true;
  const columns = el('div', 'pl-matching');

  const draw = (focusKey) => {
    columns.replaceChildren();
    const leftColumn = el('div', 'pl-column');
    leftColumn.append(el('h3', 'pl-column-title', 'Kolom Kiri (Pernyataan)'));
    const rightColumn = el('div', 'pl-column');
    rightColumn.append(el('h3', 'pl-column-title', 'Kolom Kanan (Pasangan)'));
    let focusTarget = null;

    left.forEach((option) => {
      const key = String(option.key ?? '');
      const item = el('div', 'pl-match-item');
      const button = el('button', 'pl-match-button');
      button.type = 'button';
      button.dataset.side = 'left';
      button.dataset.key = key;
      button.setAttribute('aria-pressed', String(selectedLeft === key));
      if (selectedLeft === key) item.classList.add('is-selected');
      const leftText = richSpan('rich', stripPairCode(option.text));
      button.append(leftText);
      followDirection(button, leftText);
      button.addEventListener('click', () => {
        selectedLeft = selectedLeft === key ? null : key;
        warning.hidden = true;
        draw(`left:${key}`);
      });
      item.append(button);
      const partnerKey = pairs[key];
      if (partnerKey !== undefined) {
        item.classList.add('is-paired');
        const partner = el('div', 'pl-match-partner');
        partner.append(el('span', 'pl-match-arrow', '→ '));
        const partnerOption = rightByKey.get(String(partnerKey));
        partner.append(richSpan('rich', partnerOption ? stripPairCode(partnerOption.text) : String(partnerKey)));
        const undo = el('button', 'pl-match-undo', '✕ Batal');
        undo.type = 'button';
        undo.dataset.side = 'undo';
        undo.dataset.key = key;
        undo.addEventListener('click', () => {
          delete pairs[key];
          onChange(JSON.stringify(pairs));
          draw(`left:${key}`);
        });
        partner.append(undo);
        item.append(partner);
      }
      if (focusKey === `left:${key}`) focusTarget = button;
      leftColumn.append(item);
    });

    right.forEach((option) => {
      const key = String(option.key ?? '');
      const button = el('button', 'pl-match-button pl-match-right');
      button.type = 'button';
      button.dataset.side = 'right';
      button.dataset.key = key;
      if (Object.values(pairs).includes(key)) button.classList.add('is-used');
      const rightText = richSpan('rich', stripPairCode(option.text));
      button.append(rightText);
      followDirection(button, rightText);
      button.addEventListener('click', () => {
        if (selectedLeft === null) {
          warning.textContent = 'Silakan klik salah satu butir di Kolom Kiri terlebih dahulu.';
          warning.hidden = false;
          return;
        }
        pairs[selectedLeft] = key;
        const paired = selectedLeft;
        selectedLeft = null;
        warning.hidden = true;
        onChange(JSON.stringify(pairs));
        draw(`left:${paired}`);
      });
      if (focusKey === `right:${key}`) focusTarget = button;
      rightColumn.append(button);
    });
    columns.append(leftColumn, rightColumn);
    if (focusTarget) focusTarget.focus();
  };

  draw(null);
  container.append(warning, columns);
  return {};
}

function textAnswer(container, question, answer, onChange, multiLine) {
  const id = `answer-${question.id}`;
  const label = el('label', 'pl-text-label', multiLine ? 'Jawaban uraian Anda:' : 'Jawaban singkat Anda:');
  label.htmlFor = id;
  const field = multiLine ? el('textarea', 'pl-textarea') : el('input', 'pl-input');
  if (!multiLine) field.type = 'text';
  if (multiLine) field.rows = 8;
  field.id = id;
  field.autocomplete = 'off';
  field.spellcheck = false;
  // An answer typed in Arabic runs right-to-left from its first letter.
  field.dir = 'auto';
  field.value = answer ?? '';
  // The text exactly as typed; the field is never redrawn while typing.
  field.addEventListener('input', () => onChange(field.value));
  container.append(label, field);
  return {};
}

export function renderWidget(container, question, answer, onChange) {
  switch (widgetKind(question)) {
    case 'truefalse': return trueFalse(container, question, answer, onChange);
    case 'matching': return matching(container, question, answer, onChange);
    case 'essay': return textAnswer(container, question, answer, onChange, true);
    case 'short': return textAnswer(container, question, answer, onChange, false);
    case 'multiple': return multipleChoice(container, question, answer, onChange);
    default: return singleChoice(container, question, answer, onChange);
  }
}
