// Upgrades of several devices at once: one progress bar per device, live
// from the server's event stream, an abort per device and for all, and a
// summary at the end.
import * as api from './api.js';
import * as devices from './devices.js';
import { $, clear, el, say } from './dom.js';

let job = null;
let stream = null;

export function fillChoices(list) {
  const box = $('#upgrade-devices');
  const checked = new Set([...box.querySelectorAll('input:checked')].map((c) => c.value));
  clear(box);
  list.filter((d) => d.mac).forEach((d, i) => {
    const id = `upgrade-device-${i}`;
    box.append(el('div', {},
      el('input', { type: 'checkbox', id, value: d.id, checked: checked.has(d.id) }),
      el('label', { for: id, text: devices.label(d) })));
  });
}

const STATE_TEXT = {
  waiting: 'waiting', sending: 'sending', processing: 'device processing',
  done: 'done', failed: 'failed', aborted: 'aborted',
};

function render(state) {
  const body = $('#upgrade-table tbody');
  for (const d of state.devices) {
    let row = body.querySelector(`tr[data-device="${CSS.escape(d.device)}"]`);
    if (!row) {
      const bar = el('progress', { max: '100', value: '0', 'aria-label': `progress of ${d.device}` });
      row = el('tr', { 'data-device': d.device },
        el('th', { scope: 'row', text: d.device }),
        el('td', {}, bar, el('span', { class: 'percent' })),
        el('td', { class: 'state' }),
        el('td', {}, el('button', { type: 'button', class: 'abort', text: 'Abort',
          'aria-label': `Abort ${d.device}`, onclick: () => abort(d.device) })));
      body.append(row);
    }
    row.querySelector('progress').value = d.percent;
    row.querySelector('.percent').textContent = ` ${d.percent}%`;
    const text = STATE_TEXT[d.state] || d.state;
    row.querySelector('.state').textContent = d.detail && d.state !== 'done' ? `${text}: ${d.detail}` : text;
    row.dataset.state = d.state;
    const over = ['done', 'failed', 'aborted'].includes(d.state);
    row.querySelector('.abort').disabled = over;
  }
  if (state.finished) {
    const count = (s) => state.devices.filter((d) => d.state === s).length;
    const summary = `Finished: ${count('done')} done, ${count('aborted')} aborted, ${count('failed')} failed ` +
      `(${state.kind}, ${state.file || 'file'}, ${state.bytes} bytes).`;
    $('#upgrade-summary').textContent = summary;
    $('#upgrade-abort-all').disabled = true;
    say(summary);
  }
}

async function abort(device) {
  if (!job) return;
  try {
    render(await api.post(`/api/upgrades/${job}/abort`, device ? { device } : {}));
  } catch (e) {
    say(e.message, true);
  }
}

async function start(ev) {
  ev.preventDefault();
  const chosen = [...$('#upgrade-devices').querySelectorAll('input:checked')].map((c) => c.value);
  const file = $('#upgrade-file').files[0];
  if (chosen.length === 0) return say('Choose at least one device.', true);
  if (!file) return say('Choose a file.', true);
  const q = new URLSearchParams({ devices: chosen.join(','), kind: $('#upgrade-kind').value, name: file.name });
  try {
    const r = await api.post(`/api/upgrades?${q}`, await file.arrayBuffer(), 'application/octet-stream');
    job = r.job;
  } catch (e) {
    return say(`upgrade refused, no device was touched: ${e.message}`, true);
  }
  clear($('#upgrade-table tbody'));
  $('#upgrade-summary').textContent = '';
  $('#upgrade-abort-all').disabled = false;
  $('#upgrade-job-title').textContent = `Upgrade ${job}: ${file.name}`;
  $('#upgrade-job').hidden = false;
  say(`Upgrade ${job} started on ${chosen.length} device${chosen.length === 1 ? '' : 's'}.`);
  if (stream) stream.close();
  stream = new EventSource(`/api/upgrades/${job}/events`);
  stream.onmessage = (m) => {
    const state = JSON.parse(m.data);
    render(state);
    if (state.finished) stream.close();
  };
}

export function init() {
  $('#upgrade-form').addEventListener('submit', start);
  $('#upgrade-abort-all').addEventListener('click', () => abort(''));
}
