// A device's log: shown as text (escaped as darvctl escapes it, line by
// line), or downloaded as the bytes it holds.
import * as api from './api.js';
import * as devices from './devices.js';
import { $, clear, el, escapeText, report, say } from './dom.js';

export function fillChoices(list) {
  const s = $('#log-choice');
  const keep = s.value;
  clear(s);
  for (const d of list) if (d.mac) s.append(el('option', { value: d.id, text: devices.label(d) }));
  if (keep) s.value = keep;
}

export async function view(id) {
  if (id) $('#log-choice').value = id;
  const device = $('#log-choice').value;
  if (!device) return;
  say(`Reading the log of ${device}...`);
  delete $('#log-text').dataset.device;
  try {
    const r = await api.get(`${api.device(device)}/log`);
    $('#log-text').textContent = escapeText(r.log, true) || '(the log is empty)';
    $('#log-text').dataset.device = device;
    say(`Log of ${device}: ${r.bytes} bytes.`);
  } catch (e) {
    $('#log-text').textContent = '';
    report('#log-notes', `log of ${device}: ${e.message}`);
  }
}

async function download() {
  const device = $('#log-choice').value;
  if (!device) return;
  try {
    await api.download(`${api.device(device)}/log?download=1`);
  } catch (e) {
    report('#log-notes', `log download of ${device}: ${e.message}`);
  }
}

export function init() {
  $('#log-view').addEventListener('click', () => view());
  $('#log-download').addEventListener('click', download);
}
