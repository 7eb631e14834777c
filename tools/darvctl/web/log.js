// A device's log: shown as text, or downloaded as the bytes it holds.
import * as api from './api.js';
import * as devices from './devices.js';
import { $, clear, el, say, textOf } from './dom.js';

export function fillChoices(list) {
  const s = $('#log-choice');
  const keep = s.value;
  clear(s);
  for (const d of list) if (d.mac) s.append(el('option', { value: d.id, text: devices.label(d) }));
  if (keep) s.value = keep;
  link();
}

function link() {
  const id = $('#log-choice').value;
  $('#log-download').href = id ? `${api.device(id)}/log?download=1` : '#';
}

export async function view(id) {
  if (id) $('#log-choice').value = id;
  link();
  const device = $('#log-choice').value;
  if (!device) return;
  say(`Reading the log of ${device}...`);
  delete $('#log-text').dataset.device;
  try {
    const r = await api.get(`${api.device(device)}/log`);
    $('#log-text').textContent = textOf(r.log) || '(the log is empty)';
    $('#log-text').dataset.device = device;
    say(`Log of ${device}: ${r.bytes} bytes.`);
  } catch (e) {
    $('#log-text').textContent = '';
    say(`log: ${e.message}`, true);
  }
}

export function init() {
  $('#log-choice').addEventListener('change', link);
  $('#log-view').addEventListener('click', () => view());
}
