// Form pieces of the staff screens: labelled fields, selects and dialog
// action rows, built with DOM calls (texts always as textContent).
import { el, icon } from '../dom.js';
import { setBusy, toast } from '../ui.js';

let fieldCounter = 0;

/** A label and its control, linked by id. */
export function labelled(labelText, control, hint) {
  const id = control.id || `f-${++fieldCounter}`;
  control.id = id;
  const wrap = el('div');
  const label = el('label', 'mb-1.5 block text-sm font-semibold', labelText);
  label.htmlFor = id;
  wrap.append(label, control);
  if (hint) {
    const note = el('p', 'mt-1 text-xs text-ink-soft', hint);
    note.id = `${id}-hint`;
    control.setAttribute('aria-describedby', note.id);
    wrap.append(note);
  }
  return wrap;
}

export function textInput({ name, value = '', type = 'text', placeholder = '', autocomplete = 'off' } = {}) {
  const input = el('input', 'field');
  input.type = type;
  if (name) input.name = name;
  input.value = value;
  if (placeholder) input.placeholder = placeholder;
  input.autocomplete = autocomplete;
  return input;
}

/** A select of [value, text] pairs (or plain texts, used as both). */
export function selectInput({ name, options = [], value = '' } = {}) {
  const select = el('select', 'field');
  if (name) select.name = name;
  setOptions(select, options, value);
  return select;
}

export function setOptions(select, options, value = select.value) {
  select.replaceChildren(
    ...options.map((option) => {
      const [optionValue, text] = Array.isArray(option) ? option : [option, option];
      const node = el('option', '', text);
      node.value = optionValue;
      return node;
    }),
  );
  if ([...select.options].some((o) => o.value === value)) select.value = value;
}

export function button(label, { kind = 'secondary', iconName, type = 'button' } = {}) {
  const node = el('button', `btn btn-${kind}`);
  node.type = type;
  if (iconName) node.append(icon(iconName));
  node.append(el('span', '', label));
  return node;
}

/** The row of buttons at the foot of a dialog: cancel on the left of the action. */
export function dialogActions(...buttons) {
  const row = el('div', 'mt-6 flex flex-col-reverse gap-2 sm:flex-row sm:justify-end');
  row.append(...buttons);
  return row;
}

/** A message line inside a dialog, read out when it changes. */
export function statusLine() {
  const line = el('p', 'text-sm');
  line.setAttribute('role', 'status');
  return line;
}

/**
 * An upload's progress bar, hidden until shown. `element` goes into the
 * page; `show(sent, total)` fills it and answers the whole percent.
 */
export function progressBar(label, className = 'progress') {
  const element = el('div', className);
  element.setAttribute('role', 'progressbar');
  element.setAttribute('aria-label', label);
  element.setAttribute('aria-valuemin', '0');
  element.setAttribute('aria-valuemax', '100');
  const bar = el('span');
  bar.style.width = '0%';
  element.append(bar);
  element.hidden = true;
  return {
    element,
    show(sent, total) {
      const percent = total ? Math.round((sent / total) * 100) : 0;
      element.hidden = false;
      bar.style.width = `${percent}%`;
      element.setAttribute('aria-valuenow', String(percent));
      return percent;
    },
  };
}

/**
 * Sends a dialog's form on submit: the action button is busy meanwhile;
 * success closes the dialog, shows `done(result)` as a toast and calls
 * onSaved; a refusal stays in the dialog's status line in the server's words.
 */
export function submitDialogForm(form, { save, status, modal, send, done, onSaved = () => {} }) {
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    status.textContent = '';
    setBusy(save, true);
    try {
      const result = await send();
      toast(done(result), 'success');
      modal.close();
      onSaved(result);
    } catch (error) {
      status.textContent = error.message;
    } finally {
      setBusy(save, false);
    }
  });
}
