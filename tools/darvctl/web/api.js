// The dashboard's JSON API. Every call carries the session's token in the
// header that the server wants on requests that change anything.
const token = document.querySelector('meta[name="darv-token"]').content;

export class ApiError extends Error {
  constructor(status, error) {
    super(error && error.message ? error.message : `HTTP ${status}`);
    this.status = status;
    this.error = error || {};
  }
}

async function call(method, path, body, type) {
  const init = { method, headers: { 'X-Darv-Token': token }, credentials: 'same-origin' };
  if (body !== undefined) {
    init.body = type ? body : JSON.stringify(body);
    init.headers['Content-Type'] = type || 'application/json';
  }
  const res = await fetch(path, init);
  const text = await res.text();
  let json = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = null;
  }
  if (!res.ok) throw new ApiError(res.status, json && json.error ? json.error : { message: text.trim() });
  return json;
}

export const get = (path) => call('GET', path);
export const post = (path, body, type) => call('POST', path, body, type);
export const del = (path) => call('DELETE', path);
export const device = (id) => `/api/devices/${encodeURIComponent(id)}`;
