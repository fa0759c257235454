// The question palette: one numbered button per question, the current one
// outlined, answered ones filled with a tick, doubtful ones amber and round
// with a flag. On a phone it opens as a sheet from the bottom.
import { isAnswered } from './answers.js';
import { el } from '../dom.js';

const $ = (id) => document.getElementById(id);

export function countAnswered(questions, book) {
  return questions.filter((q) => isAnswered(book.get(q.id))).length;
}

export function countDoubtful(questions, book) {
  return questions.filter((q) => book.isDoubtful(q.id)).length;
}

// onPick(position) is called when the student picks a question.
export function drawPalette(questions, book, currentIndex, onPick) {
  const grid = $('palette-grid');
  const buttons = grid.children;
  if (buttons.length !== questions.length) {
    grid.replaceChildren();
    questions.forEach((_, position) => {
      const button = el('button', 'pl-chip');
      button.type = 'button';
      button.dataset.position = String(position);
      button.addEventListener('click', () => {
        closePalette();
        onPick(position);
      });
      grid.append(button);
    });
  }
  questions.forEach((question, position) => {
    const button = buttons[position];
    const answered = isAnswered(book.get(question.id));
    const doubtful = book.isDoubtful(question.id);
    const current = position === currentIndex;
    button.className = 'pl-chip';
    button.classList.toggle('is-answered', answered);
    button.classList.toggle('is-doubt', doubtful);
    button.classList.toggle('is-current', current);
    button.replaceChildren(el('span', 'pl-chip-number', String(position + 1)));
    if (doubtful) button.append(el('i', 'fa-solid fa-flag pl-chip-icon'));
    else if (answered) button.append(el('i', 'fa-solid fa-check pl-chip-icon'));
    const states = [answered ? 'terjawab' : 'belum dijawab'];
    if (doubtful) states.push('ragu-ragu');
    button.setAttribute('aria-label', `Soal ${position + 1}, ${states.join(', ')}`);
    if (current) button.setAttribute('aria-current', 'true'); else button.removeAttribute('aria-current');
  });
  $('answered-count').textContent = `${countAnswered(questions, book)} / ${questions.length}`;
}

export function openPalette(currentIndex) {
  document.body.classList.add('pl-palette-open');
  $('palette-open').setAttribute('aria-expanded', 'true');
  $('palette-backdrop').hidden = false;
  const current = $('palette-grid').children[currentIndex];
  if (current) current.focus();
}

export function closePalette() {
  if (!document.body.classList.contains('pl-palette-open')) return;
  document.body.classList.remove('pl-palette-open');
  $('palette-open').setAttribute('aria-expanded', 'false');
  $('palette-backdrop').hidden = true;
}
