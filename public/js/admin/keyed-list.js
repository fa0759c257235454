// A list of elements kept in step with a list of records by key: a record
// seen before keeps its element, and only the parts whose value changed are
// written again. Live views refresh every few seconds; rebuilding their rows
// would cost the page a long pause and take away the focus, the ticks and
// the open menus under the user's hand.
//
// Each part of an element has a value (a text that changes exactly when the
// part must be redrawn) and an apply function that redraws it. The element
// itself is made once by build(record) → {element, slots}, one slot per part.

/**
 * @template T
 * @param {{
 *   container: HTMLElement,
 *   keyOf: (record: T) => string|number,
 *   build: (record: T) => {element: HTMLElement, slots: HTMLElement[]},
 *   parts: {value: (record: T) => string, apply: (slot: HTMLElement, record: T) => void}[],
 * }} options
 */
export function keyedList({ container, keyOf, build, parts }) {
  /** @type {Map<string|number, {element: HTMLElement, slots: HTMLElement[], values: string[]}>} */
  let entries = new Map();

  function refresh(entry, record) {
    for (let i = 0; i < parts.length; i++) {
      const value = parts[i].value(record);
      if (entry.values[i] === value) continue;
      entry.values[i] = value;
      parts[i].apply(entry.slots[i], record);
    }
  }

  /**
   * Shows exactly these records in this order.
   * @param {T[]} records
   */
  function show(records) {
    const next = new Map();
    records.forEach((record, index) => {
      const key = keyOf(record);
      let entry = entries.get(key);
      if (!entry) {
        const built = build(record);
        entry = { element: built.element, slots: built.slots, values: new Array(parts.length).fill(null) };
      }
      refresh(entry, record);
      next.set(key, entry);
      // Only an element out of place is moved: a moved element loses the
      // focus, and a new record at the top pushes the others down by itself.
      const here = container.children[index];
      if (here !== entry.element) container.insertBefore(entry.element, here || null);
    });
    for (const [key, entry] of entries) if (!next.has(key)) entry.element.remove();
    entries = next;
    // Anything else left behind (an empty-list message) goes too.
    while (container.children.length > records.length) container.lastElementChild.remove();
  }

  /** Redraws the parts of the shown records whose values changed (a tick, a status). */
  function redraw(records) {
    for (const record of records) {
      const entry = entries.get(keyOf(record));
      if (entry) refresh(entry, record);
    }
  }

  /** Forgets every element (the container is emptied by the caller). */
  function clear() {
    entries = new Map();
  }

  return { show, redraw, clear, element: (key) => entries.get(key)?.element || null };
}
