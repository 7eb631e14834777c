// A device's settings by area, as a form made from the settings model's
// description (GET /api/model): names, types, units and enumeration names
// come from there, never from this page. Values are checked by the model
// (POST /api/check) before anything goes to the device; the changes are
// shown (plan) before they are made (apply), and each key's outcome after.
import * as api from './api.js';
import * as devices from './devices.js';
import { $, clear, el, say, textOf } from './dom.js';

let model = [];
let current = null;  // {id, area, port, data}
let pending = null;  // the document under review
let pendingQuery = '';

const NUMERIC = new Set(['integer', 'duration', 'port-number']);

// Keys the page may change: those a settings document carries (the
// model's import rule); the others are shown for reading.
const editable = (k) => k.read && k.write && k.exported && !k.login_to_read && !k.table;

export function setModel(m) {
  model = m;
  const areas = [];
  for (const k of model) if (!areas.includes(k.area)) areas.push(k.area);
  const select = $('#device-area');
  clear(select);
  for (const a of areas) select.append(el('option', { value: a, text: a }));
}

function fieldText(f, v) {
  if (v === undefined || v === null) return '';
  if (f.type === 'list' && Array.isArray(v)) return v.map((x) => textOf(x)).join(',');
  if (f.type === 'flags' && Array.isArray(v)) return v.map(String).join(',');
  if (f.type === 'bool') return v ? 'true' : 'false';
  return textOf(v);
}

function parseItem(type, text) {
  const t = text.trim();
  if (NUMERIC.has(type) && /^-?\d+$/.test(t)) return Number(t);
  return t;
}

// The JSON value of what an input holds, for the model to check.
function parseField(f, input) {
  if (f.type === 'flags') {
    return [...input.querySelectorAll('input[type=checkbox]')].filter((c) => c.checked).map((c) => c.value);
  }
  const text = input.value;
  switch (f.type) {
    case 'bool':
      return text === 'true';
    case 'enum':
      return /^\d+$/.test(text) ? Number(text) : text;
    case 'text':
      return text.startsWith('hex:') ? { hex: text.slice(4) } : text;
    case 'list':
      return text.trim() === '' ? [] : text.split(',').map((x) => parseItem(f.item ? f.item.type : 'text', x));
    default:
      if (NUMERIC.has(f.type)) return /^-?\d+$/.test(text.trim()) ? Number(text.trim()) : text;
      return text;
  }
}

function currentText(f, input) {
  if (f.type === 'flags') return parseField(f, input).join(',');
  return input.value;
}

function widget(k, f, value, id, writable) {
  const ro = !writable || f.read_only;
  if (f.type === 'enum') {
    const s = el('select', { id, disabled: ro });
    const names = f.names || [];
    for (const n of names) s.append(el('option', { value: n.name, text: `${n.name} (${n.value})` }));
    if (value !== undefined && !names.some((n) => n.name === value)) {
      s.append(el('option', { value: String(value), text: String(value) }));
    }
    if (value !== undefined) s.value = String(value);
    return s;
  }
  if (f.type === 'bool') {
    const s = el('select', { id, disabled: ro },
      el('option', { value: 'true', text: 'on' }), el('option', { value: 'false', text: 'off' }));
    s.value = value ? 'true' : 'false';
    return s;
  }
  if (f.type === 'flags') {
    const box = el('fieldset', { id, class: 'flags' }, el('legend', { text: f.name }));
    const set = Array.isArray(value) ? value.map(String) : [];
    for (const b of f.bits || []) {
      const cid = `${id}-${b.bit}`;
      box.append(el('span', { class: 'flag' },
        el('input', { type: 'checkbox', id: cid, value: b.name, checked: set.includes(b.name),
          disabled: ro || b.writable === false }),
        el('label', { for: cid, text: `${b.name} (bit ${b.bit})` })));
    }
    return box;
  }
  const secret = f.type === 'text' && /password|secret|key/.test(f.name + k.key);
  return el('input', {
    id, type: secret ? 'password' : 'text', value: fieldText(f, value), readOnly: ro,
    inputmode: NUMERIC.has(f.type) ? 'numeric' : undefined, autocomplete: 'off', spellcheck: 'false',
  });
}

function describeField(f) {
  const bits = [f.type];
  if (f.unit) bits.push(f.unit);
  if (f.min !== undefined && f.max !== undefined) bits.push(`${f.min} to ${f.max}`);
  if (f.max_bytes !== undefined) bits.push(`at most ${f.max_bytes} bytes`);
  if (f.shown_as) bits.push(f.shown_as);
  return bits.join(', ');
}

function renderFields() {
  const box = $('#device-fields');
  clear(box);
  const { data, port } = current;
  const keys = model.filter((k) => k.area === current.area && k.read);
  let n = 0;
  for (const k of keys) {
    if (k.per_port && !data.ports) continue;
    let value = data.values[k.key];
    if (k.per_port && Array.isArray(value)) value = value[port - 1];
    const writable = editable(k);
    const set = el('fieldset', { class: 'key', 'data-key': k.key },
      el('legend', { text: k.per_port ? `${k.key} (port ${port})` : k.key }));
    if (k.help) set.append(el('p', { class: 'help', text: k.help + (writable ? '' : ' (read only here)') }));
    const err = data.errors[k.key];
    if (err) {
      set.append(el('p', { class: 'error', text: `not read: ${err.message}` }));
      box.append(set);
      continue;
    }
    if (k.table) {
      set.append(el('pre', { class: 'table', text: JSON.stringify(value, null, 1) }));
      box.append(set);
      continue;
    }
    for (const f of k.fields) {
      const id = `field-${n++}`;
      const fv = k.scalar ? value : value ? value[f.name] : undefined;
      const w = widget(k, f, fv, id, writable);
      const row = el('div', { class: 'field', 'data-field': f.name });
      if (f.type !== 'flags') row.append(el('label', { for: id, text: `${f.name} (${describeField(f)})` }));
      row.append(w);
      if (f.help) row.append(el('span', { class: 'help', text: f.help }));
      const msg = el('span', { class: 'field-error', id: `${id}-error`, role: 'alert' });
      row.append(msg);
      row.dataset.original = currentText(f, w);
      set.append(row);
    }
    box.append(set);
  }
  if (!box.firstChild) box.append(el('p', { text: 'No settings of this area to show.' }));
}

async function read(keepOutcome = false) {
  if (!current || !current.id) return;
  $('#device-review').hidden = true;
  if (keepOutcome !== true) {
    $('#device-outcome').hidden = true;
    clear($('#device-outcomes'));
  }
  delete $('#device-fields').dataset.loaded;
  say(`Reading ${current.area} of ${current.id}...`);
  try {
    const q = `?area=${encodeURIComponent(current.area)}`;
    current.data = await api.get(`${api.device(current.id)}/settings${q}`);
    const ports = $('#device-port');
    const keep = current.port;
    clear(ports);
    for (let p = 1; p <= current.data.ports; p++) ports.append(el('option', { value: String(p), text: `port ${p}` }));
    ports.disabled = current.data.ports === 0;
    current.port = Math.min(Math.max(keep, 1), Math.max(current.data.ports, 1));
    ports.value = String(current.port);
    renderFields();
    $('#device-fields').dataset.loaded = `${current.id} ${current.area}`;
    say(`${current.area} of ${current.id} read.`);
  } catch (e) {
    clear($('#device-fields'));
    say(`${current.id}: ${e.message}`, true);
  }
}

function markError(row, message) {
  const input = row.querySelector('input, select, fieldset');
  const msg = row.querySelector('.field-error');
  msg.textContent = message;
  if (input) {
    input.setAttribute('aria-invalid', 'true');
    input.setAttribute('aria-describedby', msg.id);
  }
}

function clearErrors() {
  for (const m of document.querySelectorAll('#device-fields .field-error')) m.textContent = '';
  for (const i of document.querySelectorAll('#device-fields [aria-invalid]')) i.removeAttribute('aria-invalid');
}

// The partial values the form changes: {key: value} for the shown port.
function edits() {
  const out = [];
  for (const set of document.querySelectorAll('#device-fields fieldset.key')) {
    const k = model.find((m) => m.key === set.dataset.key);
    if (!k || !editable(k)) continue;
    const partial = {};
    const rows = {};
    let changed = false;
    for (const row of set.querySelectorAll(':scope > .field')) {
      const f = k.fields.find((x) => x.name === row.dataset.field);
      const input = row.querySelector('input, select, fieldset');
      if (currentText(f, input) === row.dataset.original) continue;
      partial[f.name] = parseField(f, input);
      rows[f.name] = row;
      changed = true;
    }
    if (changed) out.push({ key: k, value: k.scalar ? Object.values(partial)[0] : partial, rows });
  }
  return out;
}

function documentOf(changes) {
  const dev = devices.list().find((d) => d.id === current.id);
  const doc = { format: 'darv-settings', version: 1, device: { mac: dev ? dev.mac : '' }, settings: {} };
  const port = { port: current.port };
  for (const c of changes) {
    if (c.key.per_port) port[c.key.key] = c.value;
    else doc.settings[c.key.key] = c.value;
  }
  if (Object.keys(port).length > 1) doc.ports = [port];
  return doc;
}

const show = (v) => (typeof v === 'object' && v !== null && !('hex' in v) ? JSON.stringify(v) : textOf(v));

function renderPlan(plan) {
  const list = $('#device-changes');
  clear(list);
  for (const c of plan.changes) {
    const where = c.port ? `port ${c.port} ${c.key}` : c.key;
    list.append(el('li', {}, el('strong', { text: where }), `: ${show(c.from)} → ${show(c.to)}`));
  }
  for (const s of plan.skipped || []) list.append(el('li', { text: `${s.key}: skipped, ${s.reason}` }));
  $('#device-review').hidden = false;
  $('#device-apply').disabled = plan.changes.length === 0;
  if (plan.changes.length === 0) list.append(el('li', { text: 'The device already holds these values.' }));
  $('#device-apply').focus();
}

async function review(ev) {
  ev.preventDefault();
  clearErrors();
  $('#device-outcome').hidden = true;
  const changes = edits();
  if (changes.length === 0) {
    say('Nothing changed in the form.');
    return;
  }
  // The model's own checks, with its messages; nothing reaches the device
  // while one fails.
  let bad = 0;
  for (const c of changes) {
    try {
      await api.post('/api/check', { key: c.key.key, value: c.value });
    } catch (e) {
      bad++;
      const row = c.rows[e.error.field] || Object.values(c.rows)[0];
      markError(row, e.message);
    }
  }
  if (bad) {
    say(`${bad} value${bad === 1 ? '' : 's'} refused by the model; nothing was sent.`, true);
    const first = document.querySelector('#device-fields [aria-invalid]');
    if (first) first.focus();
    return;
  }
  pending = documentOf(changes);
  pendingQuery = '';
  try {
    renderPlan(await api.post(`${api.device(current.id)}/plan`, pending));
    say('Review the changes, then apply them.');
  } catch (e) {
    say(e.message, true);
  }
}

async function apply() {
  if (!pending) return;
  $('#device-apply').disabled = true;
  say(`Writing to ${current.id}...`);
  try {
    const r = await api.post(`${api.device(current.id)}/apply${pendingQuery}`, pending);
    const list = $('#device-outcomes');
    clear(list);
    let failed = 0;
    for (const o of r.outcomes) {
      const where = o.port ? `port ${o.port} ${o.key}` : o.key;
      if (!o.ok) failed++;
      list.append(el('li', { class: o.ok ? 'ok' : 'bad' }, el('strong', { text: where }),
        o.ok ? `: written, ${show(o.written)}` : `: failed, ${o.error.message}`));
    }
    if (r.outcomes.length === 0) list.append(el('li', { text: 'Nothing needed writing.' }));
    $('#device-outcome').hidden = false;
    $('#device-review').hidden = true;
    pending = null;
    say(failed ? `${failed} key${failed === 1 ? '' : 's'} failed.` : 'Every change was written.', failed > 0);
    await read(true);
    if (current.area === 'identity') devices.load();
  } catch (e) {
    say(e.message, true);
    $('#device-apply').disabled = false;
  }
}

async function importFile() {
  const file = $('#device-import').files[0];
  if (!file || !current) return;
  let doc;
  try {
    doc = JSON.parse(await file.text());
  } catch {
    say(`${file.name} is not JSON.`, true);
    return;
  }
  pending = doc;
  pendingQuery = $('#device-import-address').checked ? '?with_address=1' : '';
  try {
    renderPlan(await api.post(`${api.device(current.id)}/plan${pendingQuery}`, doc));
    say(`Import of ${file.name}: review the changes, then apply them.`);
  } catch (e) {
    pending = null;
    say(`import: ${e.message}`, true);
  }
  $('#device-import').value = '';
}

export function fillChoices(list) {
  const s = $('#device-choice');
  const keep = s.value;
  clear(s);
  for (const d of list) if (d.mac) s.append(el('option', { value: d.id, text: devices.label(d) }));
  if (keep) s.value = keep;
}

export function open(id) {
  const s = $('#device-choice');
  if (id) s.value = id;
  current = { id: s.value, area: $('#device-area').value, port: current ? current.port : 1, data: null };
  $('#device-export').href = current.id ? `${api.device(current.id)}/export` : '#';
  return read();
}

export function init() {
  $('#device-form').addEventListener('submit', review);
  $('#device-apply').addEventListener('click', apply);
  $('#device-cancel').addEventListener('click', () => {
    pending = null;
    $('#device-review').hidden = true;
    say('Nothing was sent.');
  });
  $('#device-reload').addEventListener('click', () => read());
  $('#device-choice').addEventListener('change', () => open());
  $('#device-area').addEventListener('change', () => open());
  $('#device-port').addEventListener('change', () => {
    current.port = Number($('#device-port').value);
    renderFields();
  });
  $('#device-import').addEventListener('change', importFile);
}
