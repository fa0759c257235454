// Downloads fetched as files: the answer is checked first, so a refusal shows
// the server's message instead of saving a page of JSON, and the file is
// saved under the name the server chose (its Content-Disposition).
import { ApiError } from '../api.js';

// The header value arrives as bytes widened to characters; a UTF-8 name is
// put back together before the quoting is undone.
function headerText(value) {
  const bytes = Uint8Array.from(value, (char) => char.charCodeAt(0) & 0xff);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return value;
  }
}

const SIMPLE_ESCAPES = { n: '\n', r: '\r', t: '\t', a: '\x07', b: '\b', f: '\f', v: '\v' };

// The server quotes names as Go's %q does: \" \\ \n \xNN \uNNNN \UNNNNNNNN.
function unquote(text) {
  return text.replace(/\\(x[0-9a-fA-F]{2}|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|.)/g, (_, code) => {
    if (code.length > 1) return String.fromCodePoint(Number.parseInt(code.slice(1), 16));
    return SIMPLE_ESCAPES[code] ?? code;
  });
}

/** The file name of a Content-Disposition header, or '' without one. */
export function dispositionFileName(header) {
  if (!header) return '';
  const text = headerText(header);
  const quoted = /filename="((?:[^"\\]|\\.)*)"/.exec(text);
  if (quoted) return unquote(quoted[1]);
  const bare = /filename=([^;]+)/.exec(text);
  return bare ? bare[1].trim() : '';
}

async function refusalMessage(response, fallback) {
  try {
    const body = await response.json();
    if (body && typeof body.message === 'string' && body.message.trim()) return body.message;
  } catch {
    // not JSON: the fallback says it
  }
  return fallback || `Unduhan gagal (HTTP ${response.status})`;
}

function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

/**
 * Fetches a download and saves it. Throws an ApiError with the server's
 * message when the answer is not a file.
 * @param {string} url
 * @param {{fallbackName: string, fallback?: string}} options
 * @returns {Promise<string>} the name the file was saved under
 */
export async function downloadFile(url, { fallbackName, fallback } = {}) {
  let response;
  try {
    response = await fetch(url, { credentials: 'same-origin' });
  } catch (cause) {
    throw new ApiError(fallback || 'Tidak dapat terhubung ke server', { offline: true, cause });
  }
  if (!response.ok) throw new ApiError(await refusalMessage(response, fallback), { status: response.status });
  const name = dispositionFileName(response.headers.get('Content-Disposition')) || fallbackName;
  saveBlob(await response.blob(), name);
  return name;
}

/** A path with its query, leaving out empty values. */
export function withQuery(path, query) {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query || {})) {
    if (value !== undefined && value !== null && value !== '') params.append(key, String(value));
  }
  const text = params.toString();
  return text ? `${path}?${text}` : path;
}
