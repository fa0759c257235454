// The one way the pages talk to the server. Sends the login cookie, reads the
// JSON envelope ({status, message, data}) and hands back `data`; on failure it
// throws an ApiError carrying the server's own message.

let loginPage = '/';

/** Where a signed-out answer (401) sends the user; each portal sets its own. */
export function setLoginPage(url) {
  loginPage = url;
}

/**
 * A message as the pages show it: the server writes its messages in lower
 * case ("token ujian tidak valid…"); the first letter is made a capital.
 * @param {string} text
 */
export function sentenceCase(text) {
  const value = String(text ?? '');
  return value.charAt(0).toLocaleUpperCase('id-ID') + value.slice(1);
}

export class ApiError extends Error {
  /**
   * @param {string} message  the server's `message`, or the caller's fallback
   * @param {{status?: number, body?: any, offline?: boolean, cause?: any}} details
   *   `offline`: the server was not reached; `cause` is then the browser's error.
   */
  constructor(message, { status = 0, body = null, offline = false, cause } = {}) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'ApiError';
    this.status = status;
    this.body = body;
    this.offline = offline;
  }
}

function buildUrl(path, query) {
  if (!query) return path;
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value !== undefined && value !== null) params.append(key, String(value));
  }
  const text = params.toString();
  if (!text) return path;
  return path + (path.includes('?') ? '&' : '?') + text;
}

async function readBody(response) {
  const text = await response.text();
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/**
 * @param {string} path
 * @param {{method?: string, body?: any, query?: object, signal?: AbortSignal,
 *          redirectOn401?: boolean, fallback?: string}} options
 *   `fallback` is the message shown when the answer carries none.
 * @returns {Promise<any>} the envelope's `data`
 */
export async function request(path, { method = 'GET', body, query, signal, redirectOn401 = true, fallback } = {}) {
  const init = { method, credentials: 'same-origin', headers: { Accept: 'application/json' }, signal };
  if (body !== undefined) {
    if (body instanceof FormData || body instanceof Blob || typeof body === 'string') {
      init.body = body;
    } else {
      init.body = JSON.stringify(body);
      init.headers['Content-Type'] = 'application/json';
    }
  }

  let response;
  try {
    response = await fetch(buildUrl(path, query), init);
  } catch (cause) {
    if (cause && cause.name === 'AbortError') throw cause;
    const reason = cause && cause.message ? cause.message : String(cause);
    throw new ApiError(fallback || `Tidak dapat terhubung ke server: ${reason}`, { offline: true, cause });
  }

  const payload = await readBody(response);
  const envelope = payload && typeof payload === 'object' ? payload : null;
  const failed = !response.ok || (envelope && envelope.status === 'error');
  if (!failed) return envelope && 'data' in envelope ? envelope.data : payload;

  const serverMessage = envelope && typeof envelope.message === 'string' && envelope.message.trim() ? envelope.message : '';
  const message = serverMessage || fallback || `Permintaan gagal (HTTP ${response.status})`;
  if (response.status === 401 && redirectOn401) {
    // The login has ended (expired or revoked): back to this portal's sign-in.
    window.location.assign(loginPage);
  }
  throw new ApiError(message, { status: response.status, body: payload });
}

/**
 * Sends a large form (a backup archive, a document) and reports how much of
 * it has gone out, which fetch cannot tell. Same envelope and errors as
 * request().
 * @param {string} path
 * @param {FormData} form
 * @param {{onProgress?: (sent: number, total: number) => void, fallback?: string}} options
 * @returns {Promise<any>} the envelope's `data`, or the whole answer without one
 */
export function uploadWithProgress(path, form, { onProgress, fallback } = {}) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', path);
    xhr.withCredentials = true;
    xhr.setRequestHeader('Accept', 'application/json');
    if (onProgress) xhr.upload.addEventListener('progress', (e) => onProgress(e.loaded, e.lengthComputable ? e.total : 0));
    xhr.addEventListener('error', () => reject(new ApiError(fallback || 'Tidak dapat terhubung ke server', { offline: true })));
    xhr.addEventListener('load', () => {
      let payload = null;
      try {
        payload = xhr.responseText ? JSON.parse(xhr.responseText) : null;
      } catch {
        payload = xhr.responseText;
      }
      const envelope = payload && typeof payload === 'object' ? payload : null;
      const ok = xhr.status >= 200 && xhr.status < 300 && !(envelope && envelope.status === 'error');
      if (ok) {
        resolve(envelope && 'data' in envelope ? envelope.data : payload);
        return;
      }
      const serverMessage = envelope && typeof envelope.message === 'string' && envelope.message.trim() ? envelope.message : '';
      if (xhr.status === 401) window.location.assign(loginPage);
      reject(new ApiError(serverMessage || fallback || `Permintaan gagal (HTTP ${xhr.status})`, { status: xhr.status, body: payload }));
    });
    xhr.send(form);
  });
}
