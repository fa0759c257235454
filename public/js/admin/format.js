// Number and text formats of the staff screens.

const integer = new Intl.NumberFormat('id-ID', { maximumFractionDigits: 0 });

/** 1234 → "1.234" */
export function formatCount(value) {
  const number = Number(value);
  return integer.format(Number.isFinite(number) ? number : 0);
}

/** A text for a table cell: blanks read as "-". */
export function cellText(value) {
  const text = value === null || value === undefined ? '' : String(value).trim();
  return text || '-';
}
