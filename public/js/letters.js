// The letter of an option or a row by its position: A, B, …, Z, AA, … The
// player, the question editor and the printed sheet all letter the same way.
export function optionLetter(position) {
  let n = position;
  let letters = '';
  do {
    letters = String.fromCharCode(65 + (n % 26)) + letters;
    n = Math.floor(n / 26) - 1;
  } while (n >= 0);
  return letters;
}
