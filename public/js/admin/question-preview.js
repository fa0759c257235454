// A stored question drawn exactly as the exam player draws it for the
// student: the same rich-content sanitising and the same answer widgets.
import { el } from '../dom.js';
import { renderRich } from '../rich.js';
import { renderWidget } from '../player/widgets.js';
import { studentView } from './question-codec.js';

/** The question drawn as the player draws it: text, then its answer widget. */
export function renderQuestionPreview(container, question) {
  const view = studentView(question);
  const text = el('div', 'pl-q-text rich');
  renderRich(text, view.question_text);
  const widget = el('div', 'pl-widget');
  renderWidget(widget, view, '', () => {});
  container.replaceChildren(text, widget);
  return container;
}
