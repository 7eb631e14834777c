// The dashboard page: sections, the session's password, and the modules.
import * as api from './api.js';
import * as device from './device.js';
import * as devices from './devices.js';
import { $, say } from './dom.js';
import * as location from './location.js';
import * as log from './log.js';
import * as upgrades from './upgrades.js';

function show(section) {
  for (const b of document.querySelectorAll('nav button')) {
    const on = b.dataset.section === section;
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
    $(`#${b.dataset.section}`).hidden = !on;
  }
}

function open(section, id) {
  show(section);
  if (section === 'device') device.open(id);
  if (section === 'log') log.view(id);
}

function passwordState(session) {
  $('#password-state').textContent = session.password ? 'password set for this session' : 'no password set';
}

async function main() {
  for (const b of document.querySelectorAll('nav button')) {
    b.addEventListener('click', () => {
      show(b.dataset.section);
      if (b.dataset.section === 'device') device.open();
    });
  }
  $('#password-form').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const input = $('#password');
    try {
      passwordState(await api.post('/api/password', { password: input.value }));
      say('The password is kept by the dashboard until it stops.');
    } catch (e) {
      say(e.message, true);
    }
    input.value = '';
  });
  $('#password-forget').addEventListener('click', async () => {
    passwordState(await api.del('/api/password'));
    say('Password forgotten.');
  });
  passwordState(await api.get('/api/session'));
  device.setModel(await api.get('/api/model'));
  device.init();
  upgrades.init();
  log.init();
  devices.onChange((list) => {
    device.fillChoices(list);
    upgrades.fillChoices(list);
    log.fillChoices(list);
  });
  await devices.init(open);
  location.init().catch((e) => say(e.message, true));
  document.body.dataset.ready = 'true';
}

main().catch((e) => say(e.message, true));
