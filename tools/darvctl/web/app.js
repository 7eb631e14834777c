// The dashboard page: sections, the session's password, the one event
// stream, and a clear state when the server stops or refuses the token.
import * as api from './api.js';
import * as device from './device.js';
import * as devices from './devices.js';
import { $, clear, dismissAll, el, report, say } from './dom.js';
import * as location from './location.js';
import * as log from './log.js';
import * as ports from './ports.js';
import * as upgrades from './upgrades.js';

let section = 'devices';

function show(name) {
  // The status line speaks of the view shown: another view's line goes.
  if (name !== section) say('');
  section = name;
  for (const b of document.querySelectorAll('nav button')) {
    const on = b.dataset.section === name;
    b.setAttribute('aria-current', on ? 'page' : 'false');
    $(`#${b.dataset.section}`).hidden = !on;
  }
}

function open(name, id) {
  show(name);
  if (name === 'device') device.open(id);
  if (name === 'log') log.view(id);
  if (name === 'ports') ports.open(id);
}

function passwordState(session) {
  const s = $('#password-state');
  s.textContent = session.password ? 'password set for this session' : 'no password set';
  s.className = `badge ${session.password ? 'ok' : 'neutral'}`;
}

function connection(kind, text) {
  const c = $('#connection');
  c.className = `badge ${kind}`;
  c.textContent = text;
}

// The server is gone, or refuses the token: say so above everything, and
// mark what the page shows as the last known state.
function trouble(kind) {
  const banner = $('#banner');
  clear(banner);
  document.body.dataset.trouble = kind;
  if (kind === 'down') {
    connection('bad', 'server not answering');
    banner.append(el('p', { text: 'The dashboard server does not answer: it was stopped, or this machine lost it. ' +
      'What the page shows is the last state read, not the devices\' state now. It reconnects by itself.' }));
    devices.markStale();
    waitForServer();
  } else if (kind === 'token') {
    connection('bad', 'access token refused');
    banner.append(el('p', { text: 'The server refused this page\'s access token: it was restarted with a new one, or ' +
      'the token was never given. Open the URL that darvctl serve printed, or give the token here.' }));
    devices.markStale();
    $('#token-form').hidden = false;
  }
  banner.hidden = false;
}

function fine() {
  if (!document.body.dataset.trouble) return;
  delete document.body.dataset.trouble;
  $('#banner').hidden = true;
  $('#token-form').hidden = true;
  connection('ok', 'connected');
  devices.markFresh();
  devices.load();
  upgrades.load();
}

let waiting = false;
async function waitForServer() {
  if (waiting) return;
  waiting = true;
  for (;;) {
    await new Promise((r) => setTimeout(r, 2000));
    try {
      passwordState(await api.get('/api/session'));
      break;
    } catch (e) {
      if (e.status === 401) break;
    }
  }
  waiting = false;
}

async function main() {
  api.onProblem((kind) => {
    if (kind === 'up') fine();
    else trouble(kind);
  });
  for (const b of document.querySelectorAll('nav button')) {
    b.addEventListener('click', () => {
      show(b.dataset.section);
      if (b.dataset.section === 'device') device.open();
      if (b.dataset.section === 'ports') ports.open();
    });
  }
  $('#token-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    api.setToken($('#token').value);
    $('#token').value = '';
    window.location.reload();
  });
  $('#password-form').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const input = $('#password');
    try {
      passwordState(await api.post('/api/password', { password: input.value }));
      dismissAll('#password-notes');
      say('The password is kept by the dashboard until it stops.');
    } catch (e) {
      report('#password-notes', `password: ${e.message}`);
    }
    input.value = '';
  });
  $('#password-forget').addEventListener('click', async () => {
    try {
      passwordState(await api.del('/api/password'));
      say('Password forgotten.');
    } catch (e) {
      report('#password-notes', `password: ${e.message}`);
    }
  });
  if (!api.hasToken()) {
    trouble('token');
    document.body.dataset.ready = 'true';
    return;
  }
  let session;
  try {
    session = await api.get('/api/session');
  } catch (e) {
    document.body.dataset.ready = 'true';
    return;
  }
  connection('ok', 'connected');
  passwordState(session);
  device.setModel(await api.get('/api/model'));
  device.init();
  log.init();
  ports.init(() => section === 'ports' && !document.hidden);
  devices.onChange((list, why) => {
    if (why === 'list') {
      device.fillChoices(list);
      log.fillChoices(list);
      ports.fillChoices(list);
    }
    upgrades.fillChoices();
  });
  await devices.init(open);
  await upgrades.init();
  await location.init(session);
  api.events({
    upgrade: upgrades.onRow,
    job: upgrades.onJob,
    report: location.onReport,
    // A server restarted under the same token: its state is new.
    restart: () => { devices.load(); upgrades.load(); },
    open: () => connection('ok', 'connected'),
  });
  document.body.dataset.ready = 'true';
}

main().catch((e) => report('#banner-notes', e.message));
