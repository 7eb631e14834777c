// The device table for fleets: sorted by any column, filtered, paged (a
// page is all the DOM holds, so 1,000 devices render at once), and a
// selection that outlives paging and filtering, for upgrades.
import * as api from './api.js';
import { $, badge, clear, dismissAll, el, report, say, textOf } from './dom.js';

let devices = [];
let open = () => {};
const listeners = [];
const selected = new Set();
let sortKey = 'id';
let sortUp = true;
let page = 0;

export const list = () => devices;
export const onChange = (f) => listeners.push(f);
export const selection = () => devices.filter((d) => selected.has(d.id));

function label(d) {
  const name = textOf(d.name);
  return name ? `${name} (${d.id})` : d.id;
}
export { label };

// The state a person needs first: reachable, busy, or why not.
export function stateOf(d) {
  if (d.state === 'busy' || d.detail === 'busy') return { kind: 'warn', text: 'busy' };
  if (d.reachable) return { kind: 'ok', text: 'reachable' };
  return { kind: 'bad', text: d.mac ? 'failed' : 'unreachable', reason: d.detail || 'no answer' };
}

const COLUMNS = [
  { key: 'name', title: 'Name', value: (d) => textOf(d.name) },
  { key: 'inventory', title: 'Inventory name', value: (d) => textOf(d.inventory || '') },
  { key: 'groups', title: 'Groups', value: (d) => (d.groups || []).map((g) => textOf(g)).join(', ') },
  { key: 'id', title: 'Address', value: (d) => d.id, ip: true },
  { key: 'mac', title: 'Ethernet address', value: (d) => d.mac || '' },
  { key: 'product', title: 'Product', value: (d) => d.product || '' },
  { key: 'model', title: 'Model', value: (d) => d.model || '' },
  { key: 'state', title: 'State', value: (d) => { const s = stateOf(d); return s.reason ? `${s.text}: ${s.reason}` : s.text; } },
];

const ipNumber = (t) => t.split('.').reduce((n, p) => n * 256 + (Number(p) || 0), 0);

// Each device's column texts, made once per table load (escaping every
// text on every comparison would make sorting 1,000 rows slow).
let texts = new Map();
function textsOf(d) {
  let t = texts.get(d);
  if (!t) {
    t = {};
    for (const c of COLUMNS) t[c.key] = c.value(d);
    t.all = Object.values(t).concat([d.address || '', d.target || '']).join(' ').toLowerCase();
    texts.set(d, t);
  }
  return t;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function compare(a, b) {
  const col = COLUMNS.find((c) => c.key === sortKey);
  let r;
  if (col.ip) r = ipNumber(a.id) - ipNumber(b.id);
  else r = collator.compare(textsOf(a)[sortKey], textsOf(b)[sortKey]);
  if (r === 0) r = ipNumber(a.id) - ipNumber(b.id);
  return sortUp ? r : -r;
}

function matches(d, filter) {
  if (!filter) return true;
  const hay = textsOf(d).all;
  return filter.toLowerCase().split(/\s+/).every((w) => hay.includes(w));
}

export function visible() {
  const filter = $('#devices-filter').value.trim();
  return devices.filter((d) => matches(d, filter)).sort(compare);
}

function renderHead() {
  const row = $('#devices-table thead tr');
  clear(row);
  const all = el('input', { type: 'checkbox', id: 'devices-select-page', 'aria-label': 'Select the devices of this page',
    onchange: (ev) => {
      for (const d of pageRows()) {
        if (!d.mac) continue;
        if (ev.target.checked) selected.add(d.id);
        else selected.delete(d.id);
      }
      render();
    } });
  row.append(el('th', { scope: 'col', class: 'narrow' }, all));
  for (const c of COLUMNS) {
    const sort = c.key === sortKey ? (sortUp ? 'ascending' : 'descending') : 'none';
    row.append(el('th', { scope: 'col', 'aria-sort': sort },
      el('button', { type: 'button', class: 'sort', 'data-sort': c.key, text: c.title,
        onclick: () => {
          if (sortKey === c.key) sortUp = !sortUp;
          else { sortKey = c.key; sortUp = true; }
          page = 0;
          render();
        } })));
  }
  row.append(el('th', { scope: 'col', text: 'Open' }));
}

function pageSize() { return Number($('#devices-page-size').value) || 50; }

function pageRows(rows = visible()) {
  const size = pageSize();
  const pages = Math.max(1, Math.ceil(rows.length / size));
  page = Math.min(Math.max(page, 0), pages - 1);
  return rows.slice(page * size, page * size + size);
}

export function render() {
  renderHead();
  const rows = visible();
  const size = pageSize();
  const pages = Math.max(1, Math.ceil(rows.length / size));
  const shown = pageRows(rows);
  const body = $('#devices-table tbody');
  const fragment = document.createDocumentFragment();
  for (const d of shown) {
    const s = stateOf(d);
    const check = el('input', { type: 'checkbox', class: 'pick', value: d.id, checked: selected.has(d.id),
      disabled: !d.mac, 'aria-label': `Select ${label(d)}`,
      onchange: (ev) => {
        if (ev.target.checked) selected.add(d.id);
        else selected.delete(d.id);
        renderCount(rows.length);
      } });
    fragment.append(el('tr', { 'data-device': d.id, 'data-state': s.text },
      el('td', { class: 'narrow' }, check),
      el('td', { class: 'device-name', text: textOf(d.name) || '-' }),
      el('td', { class: 'device-name', text: textOf(d.inventory || '') || '-' }),
      el('td', { text: (d.groups || []).map((g) => textOf(g)).join(', ') || '-' }),
      el('td', { class: 'mono', text: d.id }),
      el('td', { class: 'mono', text: d.mac || '-' }),
      el('td', { class: 'mono', text: d.product || '-' }),
      el('td', { class: 'mono', text: d.model || '-' }),
      el('td', { class: 'state' }, badge(s.kind, s.text), s.reason ? el('span', { class: 'reason', text: ` ${textOf(s.reason)}` }) : null),
      el('td', { class: 'actions' },
        el('button', { type: 'button', class: 'small', text: 'Settings', 'aria-label': `Settings of ${label(d)}`,
          disabled: !d.mac, onclick: () => open('device', d.id) }),
        el('button', { type: 'button', class: 'small', text: 'Ports', 'aria-label': `Ports of ${label(d)}`,
          disabled: !d.mac, onclick: () => open('ports', d.id) }),
        el('button', { type: 'button', class: 'small', text: 'Log', 'aria-label': `Log of ${label(d)}`,
          disabled: !d.mac, onclick: () => open('log', d.id) }))));
  }
  if (shown.length === 0) {
    fragment.append(el('tr', { class: 'empty' }, el('td', { colspan: String(COLUMNS.length + 2),
      text: devices.length === 0 ? 'No device in the table: search again.' : 'No device matches the filter.' })));
  }
  clear(body);
  body.append(fragment);
  $('#devices-page').textContent = `page ${page + 1} of ${pages}`;
  $('#devices-prev').disabled = page === 0;
  $('#devices-next').disabled = page >= pages - 1;
  const pageAll = $('#devices-select-page');
  const pickable = shown.filter((d) => d.mac);
  pageAll.checked = pickable.length > 0 && pickable.every((d) => selected.has(d.id));
  renderCount(rows.length);
  document.body.dataset.rendered = String(Date.now());
}

function renderCount(matching) {
  const n = devices.length;
  const bad = devices.filter((d) => !d.reachable).length;
  $('#devices-count').textContent =
    `${matching} of ${n} device${n === 1 ? '' : 's'} shown, ${bad} not reachable, ${selected.size} selected`;
  for (const f of listeners) f(devices, 'selection');
}

export async function load(refresh = false) {
  say(refresh ? 'Searching...' : 'Reading the device table...');
  $('#devices-refresh').disabled = true;
  let answered = 0;
  $('#devices-table').setAttribute('aria-busy', 'true');
  try {
    const res = refresh ? await api.response('POST', '/api/devices/search', {})
      : await api.response('GET', '/api/devices');
    devices = await res.json();
    answered = performance.now();
    texts = new Map();
    const ids = new Set(devices.map((d) => d.id));
    for (const id of [...selected]) if (!ids.has(id)) selected.delete(id);
    dismissAll('#devices-notes');
    // A search that stopped at its limit: devices beyond it may exist.
    const notice = res.headers.get('X-Darv-Notice');
    if (notice) report('#devices-notes', `search: ${notice}`, true);
    say(`${devices.length} device${devices.length === 1 ? '' : 's'} in the table.`);
    document.body.dataset.devicesAt = String(Date.now());
  } catch (e) {
    report('#devices-notes', `${refresh ? 'search' : 'device table'}: ${e.message}`);
  } finally {
    $('#devices-refresh').disabled = false;
    $('#devices-table').removeAttribute('aria-busy');
  }
  render();
  // How long the table took after the API's answer (the fleet test reads it).
  if (answered) $('#devices-table').dataset.renderMs = String(Math.round(performance.now() - answered));
  for (const f of listeners) f(devices, 'list');
}

export function markStale() {
  $('#devices-table').classList.add('stale');
}
export function markFresh() {
  $('#devices-table').classList.remove('stale');
}

export function init(opener) {
  open = opener;
  $('#devices-refresh').addEventListener('click', () => load(true));
  // One redraw per pause in typing, not one per key.
  let typing = null;
  $('#devices-filter').addEventListener('input', () => {
    clearTimeout(typing);
    typing = setTimeout(() => { page = 0; render(); }, 120);
  });
  $('#devices-page-size').addEventListener('change', () => { page = 0; render(); });
  $('#devices-prev').addEventListener('click', () => { page--; render(); });
  $('#devices-next').addEventListener('click', () => { page++; render(); });
  $('#devices-select-matching').addEventListener('click', () => {
    for (const d of visible()) if (d.mac) selected.add(d.id);
    render();
  });
  $('#devices-select-none').addEventListener('click', () => { selected.clear(); render(); });
  return load();
}
