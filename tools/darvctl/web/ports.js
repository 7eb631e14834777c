// One device's ports side by side: name, interface, mode, line status and
// the four data counters, read again every few seconds while shown, with a
// small chart per port of how its counters move.
import * as api from './api.js';
import * as devices from './devices.js';
import { $, clear, el, portValue as at, report, say, textOf } from './dom.js';

const HISTORY = 30;
const SVG = 'http://www.w3.org/2000/svg';
let device = '';
let timer = null;
let history = new Map();  // port -> [{at, total}]
let visible = () => false;

export function fillChoices(list) {
  const s = $('#ports-choice');
  const keep = s.value;
  clear(s);
  for (const d of list) if (d.mac) s.append(el('option', { value: d.id, text: devices.label(d) }));
  if (keep) s.value = keep;
}

function chart(points, label) {
  const w = 120;
  const h = 32;
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', `0 0 ${w} ${h}`);
  svg.setAttribute('class', 'spark');
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', label);
  // Bytes per second between reads.
  const rates = [];
  for (let i = 1; i < points.length; i++) {
    const dt = (points[i].at - points[i - 1].at) / 1000;
    rates.push(dt > 0 ? Math.max(0, points[i].total - points[i - 1].total) / dt : 0);
  }
  const max = Math.max(1, ...rates);
  const line = document.createElementNS(SVG, 'polyline');
  line.setAttribute('points', rates.map((r, i) =>
    `${(i / Math.max(1, HISTORY - 2)) * w},${h - 2 - (r / max) * (h - 4)}`).join(' '));
  svg.append(line);
  const title = document.createElementNS(SVG, 'title');
  title.textContent = label;
  svg.append(title);
  return svg;
}

function render(r) {
  const table = $('#ports-table');
  clear(table);
  const v = r.values;
  const ports = r.ports;
  table.append(el('caption', { text: `${ports} port${ports === 1 ? '' : 's'} of ${device}, read ${new Date(r.at).toLocaleTimeString()}` }));
  const head = el('tr', {}, el('th', { scope: 'col', text: 'Port' }));
  for (let p = 1; p <= ports; p++) head.append(el('th', { scope: 'col', text: `port ${p}` }));
  table.append(el('thead', {}, head));
  const body = el('tbody');
  const row = (title, f) => {
    const tr = el('tr', {}, el('th', { scope: 'row', text: title }));
    for (let p = 1; p <= ports; p++) tr.append(el('td', {}, f(p)));
    body.append(tr);
  };
  const err = (key) => (r.errors[key] ? `not read: ${textOf(r.errors[key].message)}` : null);
  row('Name', (p) => err('serial.name') || textOf(at(v['serial.name'], p)) || '-');
  row('Interface (serial I/O control)', (p) => err('serial.ioctl') || textOf(at(v['serial.ioctl'], p)));
  row('Mode', (p) => err('port.op-mode') || textOf(at(v['port.op-mode'], p)));
  row('Line status', (p) => err('serial.line-status') || textOf(at(v['serial.line-status'], p)));
  row('Data counters', (p) => err('serial.data-count') || textOf(at(v['serial.data-count'], p)));
  row('Counters per second', (p) => {
    const h = history.get(p) || [];
    const n = h.length;
    const dt = n > 1 ? (h[n - 1].at - h[n - 2].at) / 1000 : 0;
    const rate = dt > 0 ? Math.max(0, h[n - 1].total - h[n - 2].total) / dt : 0;
    const cell = el('div', {}, chart(h, `how the counters of port ${p} moved`));
    cell.append(el('span', { class: 'rate', text: n > 1 ? `${rate.toFixed(1)} per second now` : 'measuring...' }));
    return cell;
  });
  table.append(body);
}

async function read() {
  timer = null;
  if (!device || !visible()) return;
  try {
    const r = await api.get(`${api.device(device)}/ports`);
    if (r.device !== device) return;
    const counts = r.values['serial.data-count'];
    for (let p = 1; p <= r.ports; p++) {
      const c = at(counts, p);
      if (!c) continue;
      const total = Object.values(c).reduce((a, b) => a + (Number(b) || 0), 0);
      const list = history.get(p) || [];
      list.push({ at: r.at, total });
      while (list.length > HISTORY) list.shift();
      history.set(p, list);
    }
    render(r);
    $('#ports-table').dataset.device = device;
  } catch (e) {
    report('#ports-notes', `ports of ${device}: ${e.message}`);
  }
  if (visible()) timer = setTimeout(read, 2000);
}

export function open(id) {
  if (id) $('#ports-choice').value = id;
  const next = $('#ports-choice').value;
  if (next !== device) {
    history = new Map();
    clear($('#ports-table'));
  }
  device = next;
  // The status line says what this view shows, not what the last one did.
  const chosen = $('#ports-choice').selectedOptions[0];
  say(chosen ? `Ports of ${chosen.textContent}, read again every 2 s while shown.` : 'No device to show the ports of.');
  if (timer) clearTimeout(timer);
  return read();
}

export function init(isVisible) {
  visible = isVisible;
  $('#ports-choice').addEventListener('change', () => open());
}
