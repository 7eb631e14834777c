// IP location reports: the latest of every device (updated in place) beside
// the live feed of the newest reports.
import * as api from './api.js';
import { $, clear, el, report, textOf } from './dom.js';

const FEED = 100;
const latest = new Map();  // mac -> report

function cells(r) {
  return [
    el('td', { text: new Date(r.received).toLocaleTimeString() }), el('td', { class: 'mono', text: r.mac }),
    el('td', { class: 'mono', text: r.address }), el('td', { class: 'mono', text: r.netmask }),
    el('td', { class: 'mono', text: r.product }), el('td', { class: 'mono', text: r.model }),
    el('td', { text: String(r.value) }), el('td', { class: 'device-name', text: textOf(r.text) }),
  ];
}

function renderLatest() {
  const body = $('#location-latest tbody');
  const rows = [...latest.values()].sort((a, b) => a.mac.localeCompare(b.mac));
  const fragment = document.createDocumentFragment();
  for (const r of rows) fragment.append(el('tr', { 'data-mac': r.mac }, ...cells(r)));
  if (rows.length === 0) fragment.append(el('tr', {}, el('td', { colspan: '8', text: 'No report yet.' })));
  clear(body);
  body.append(fragment);
  $('#location-count').textContent = `${rows.length} device${rows.length === 1 ? '' : 's'} reported`;
}

let pending = false;
function add(r) {
  latest.set(r.mac, r);
  const body = $('#location-table tbody');
  const empty = body.querySelector('tr.empty');
  if (empty) empty.remove();
  body.prepend(el('tr', {}, ...cells(r)));
  while (body.rows.length > FEED) body.deleteRow(-1);
  // One redraw of the latest table per frame, however many reports come.
  if (!pending) {
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      renderLatest();
    });
  }
}

export const onReport = (r) => add(r);

export async function init(session) {
  const state = $('#location-state');
  if (!session.location) {
    state.textContent = 'Not listening: start darvctl serve with --location ADDR:PORT.';
    renderLatest();
    return;
  }
  state.textContent = `Listening on ${session.location.address}:${session.location.port}.`;
  try {
    const r = await api.get('/api/iplocation');
    for (const j of r.latest) latest.set(j.mac, j);
    const body = $('#location-table tbody');
    clear(body);
    for (const j of r.reports.slice(-FEED)) body.prepend(el('tr', {}, ...cells(j)));
    if (body.rows.length === 0) body.append(el('tr', { class: 'empty' }, el('td', { colspan: '8', text: 'No report yet.' })));
  } catch (e) {
    report('#location-notes', `IP location: ${e.message}`);
  }
  renderLatest();
}
