// The dashboard's JSON API. The access token comes in the URL's fragment
// (#token=..., never sent to a server), is kept in this tab's session
// storage only, and leaves the address bar and the history at once. Every
// call sends it in the X-Darv-Token header; there is no cookie, so no other
// server on this host ever receives it.
const KEY = 'darv-token';

function takeToken() {
  const m = /(?:^#|&)token=([A-Za-z0-9_-]+)/.exec(window.location.hash);
  if (m) {
    sessionStorage.setItem(KEY, m[1]);
    // Replaces the entry, so the history keeps no URL with the token.
    history.replaceState(null, '', window.location.pathname);
  }
  return sessionStorage.getItem(KEY) || '';
}

let token = takeToken();
const problems = [];

export const hasToken = () => token !== '';
export function setToken(t) {
  token = t.trim();
  sessionStorage.setItem(KEY, token);
}
export function forgetToken() {
  token = '';
  sessionStorage.removeItem(KEY);
}
// f(kind, error): kind 'token' (refused: a restarted server has a new
// one), 'down' (no answer), 'up' (answers again).
export const onProblem = (f) => problems.push(f);
let down = false;
function problem(kind, error) {
  if (kind === 'down') down = true;
  if (kind === 'up') {
    if (!down) return;
    down = false;
  }
  for (const f of problems) f(kind, error);
}

export class ApiError extends Error {
  constructor(status, error) {
    super(error && error.message ? error.message : `HTTP ${status}`);
    this.status = status;
    this.error = error || {};
  }
}

async function call(method, path, body, type, raw) {
  const init = { method, headers: { 'X-Darv-Token': token }, credentials: 'omit', cache: 'no-store' };
  if (body !== undefined) {
    init.body = type ? body : JSON.stringify(body);
    init.headers['Content-Type'] = type || 'application/json';
  }
  let res;
  try {
    res = await fetch(path, init);
  } catch {
    const e = new ApiError(0, { name: 'down', message: 'the dashboard server does not answer (stopped?)' });
    problem('down', e);
    throw e;
  }
  problem('up');
  if (raw && res.ok) return res;
  const text = await res.text();
  let json = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = null;
  }
  if (!res.ok) {
    const e = new ApiError(res.status, json && json.error ? json.error : { message: text.trim() });
    if (res.status === 401 && e.error.name === 'token') problem('token', e);
    throw e;
  }
  return json;
}

export const get = (path) => call('GET', path);
// The response itself, for its headers (a failure throws as above).
export const response = (method, path, body) => call(method, path, body, undefined, true);
export const post = (path, body, type) => call('POST', path, body, type);
export const del = (path) => call('DELETE', path);
export const device = (id) => `/api/devices/${encodeURIComponent(id)}`;

// A download through the header (a link cannot send it): the bytes as a
// file named by the server.
export async function download(path) {
  const res = await call('GET', path, undefined, undefined, true);
  const blob = await res.blob();
  const m = /filename="([^"]+)"/.exec(res.headers.get('Content-Disposition') || '');
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = m ? m[1] : 'download';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// The event stream: one for every tab of this browser, held by a shared
// worker (stream.js), or this tab's own where the browser has none. A
// ticket bought with the token opens it (an EventSource sends no header).
// handlers: {event: f(data)}; a lost stream opens again, and a server with
// a new epoch (restarted) is reported through handlers.restart.
export function events(handlers) {
  let epoch = null;
  function deliver(name, data) {
    const d = JSON.parse(data);
    if (name === 'hello') {
      if (epoch !== null && d.epoch !== epoch && handlers.restart) handlers.restart();
      epoch = d.epoch;
      if (handlers.open) handlers.open();
    } else if (!['open', 'restart', 'lost'].includes(name) && handlers[name]) {
      handlers[name](d);
    }
  }
  function lost() {
    if (handlers.lost) handlers.lost();
    // Says whether the server is gone or refuses the token now.
    get('/api/session').catch(() => {});
  }
  if (typeof SharedWorker === 'function') {
    const worker = new SharedWorker('/stream.js', { name: 'darv-events' });
    const port = worker.port;
    port.onmessage = (m) => (m.data.lost ? lost() : deliver(m.data.name, m.data.data));
    port.start();
    port.postMessage({ join: token });
    // A page kept for the back button joins again when shown.
    window.addEventListener('pagehide', () => port.postMessage({ leave: true }));
    window.addEventListener('pageshow', (e) => e.persisted && port.postMessage({ join: token }));
    document.body.dataset.stream = 'shared';
    return;
  }
  document.body.dataset.stream = 'own';
  let delay = 500;
  async function open() {
    let ticket;
    try {
      ticket = (await post('/api/tickets')).ticket;
    } catch {
      setTimeout(open, Math.min((delay *= 2), 5000));
      return;
    }
    delay = 500;
    const source = new EventSource(`/api/events?ticket=${encodeURIComponent(ticket)}`);
    for (const name of ['hello', ...Object.keys(handlers)]) {
      source.addEventListener(name, (m) => deliver(name, m.data));
    }
    source.onerror = () => {
      source.close();
      lost();
      setTimeout(open, 1000);
    };
  }
  open();
}
