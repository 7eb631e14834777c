// The device table: the search's devices, refreshable and filterable.
import * as api from './api.js';
import { $, clear, el, say, textOf } from './dom.js';

let devices = [];
let open = () => {};
const listeners = [];

export const list = () => devices;
export const onChange = (f) => listeners.push(f);

function label(d) {
  const name = textOf(d.name);
  return name ? `${name} (${d.id})` : d.id;
}
export { label };

function matches(d, filter) {
  if (!filter) return true;
  const hay = [textOf(d.name), d.id, d.mac, d.address, d.target, d.product, d.model].join(' ').toLowerCase();
  return hay.includes(filter.toLowerCase());
}

function render() {
  const body = $('#devices-table tbody');
  clear(body);
  const filter = $('#devices-filter').value.trim();
  let shown = 0;
  for (const d of devices) {
    if (!matches(d, filter)) continue;
    shown++;
    const reach = d.reachable ? 'yes' : `no: ${d.detail || 'no answer'}`;
    body.append(
      el('tr', { 'data-device': d.id },
        el('td', { class: 'device-name', text: textOf(d.name) || '-' }),
        el('td', { text: d.mac || '-' }),
        el('td', { text: d.address || '-' }),
        el('td', { text: d.target || d.id }),
        el('td', { text: d.product || '-' }),
        el('td', { text: d.model || '-' }),
        el('td', { class: d.reachable ? 'ok' : 'bad', text: reach }),
        el('td', {},
          el('button', { type: 'button', text: 'Settings', 'aria-label': `Settings of ${d.id}`,
            disabled: !d.mac, onclick: () => open('device', d.id) }),
          ' ',
          el('button', { type: 'button', text: 'Log', 'aria-label': `Log of ${d.id}`,
            disabled: !d.mac, onclick: () => open('log', d.id) }))));
  }
  $('#devices-count').textContent = `${shown} of ${devices.length} device${devices.length === 1 ? '' : 's'}`;
}

export async function load(refresh = false) {
  say(refresh ? 'Searching...' : 'Reading the device table...');
  try {
    devices = refresh ? await api.post('/api/devices/search', {}) : await api.get('/api/devices');
    say(`${devices.length} device${devices.length === 1 ? '' : 's'} in the table.`);
  } catch (e) {
    say(`search: ${e.message}`, true);
  }
  render();
  for (const f of listeners) f(devices);
}

export function init(opener) {
  open = opener;
  $('#devices-refresh').addEventListener('click', () => load(true));
  $('#devices-filter').addEventListener('input', () => render());
  return load();
}
