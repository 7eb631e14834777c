// A device's settings by area, as a form made from the settings model's
// description (GET /api/model): names, types, units and enumeration names
// come from there, never from this page. Values are checked by the model
// (POST /api/check) before anything goes to the device; the changes are
// shown (plan) before they are made (apply), and each key's outcome after.
import * as api from './api.js';
import * as devices from './devices.js';
import { $, clear, dismissAll, el, portValue, report, say, textOf } from './dom.js';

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

// An input's text: a device text escaped as darvctl shows it, which the
// page reads back the same way (parseField).
function fieldText(f, v) {
  if (v === undefined || v === null) return '';
  if (f.type === 'list' && Array.isArray(v)) return v.map((x) => textOf(x)).join(',');
  if (f.type === 'flags' && Array.isArray(v)) return v.map(String).join(',');
  if (f.type === 'bool') return v ? 'true' : 'false';
  return textOf(v);
}

// Unescapes what fieldText made of a text: \\ and \xNN back to bytes; the
// {"hex"} form when they are no UTF-8.
function unescapeText(t) {
  if (!t.includes('\\')) return t;
  const bytes = [];
  const enc = new TextEncoder();
  for (let i = 0; i < t.length; i++) {
    if (t[i] === '\\' && t[i + 1] === '\\') { bytes.push(0x5c); i++; continue; }
    if (t[i] === '\\' && t[i + 1] === 'x' && /^[0-9a-fA-F]{2}$/.test(t.substr(i + 2, 2))) {
      bytes.push(parseInt(t.substr(i + 2, 2), 16));
      i += 3;
      continue;
    }
    const cp = t.codePointAt(i);
    const ch = String.fromCodePoint(cp);
    for (const b of enc.encode(ch)) bytes.push(b);
    i += ch.length - 1;
  }
  const u8 = new Uint8Array(bytes);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(u8);
  } catch {
    return { hex: [...u8].map((b) => b.toString(16).padStart(2, '0')).join('') };
  }
}

// The field's label: the model's help where it gives a meaning, else its
// name, said to be the device's own where the name is only a place.
function labelOf(f) {
  const placed = /^(value|text|block)\d+$/.test(f.name);
  const words = f.help || (placed ? `${f.name} (set by the device)` : f.name.replace(/[-_.]/g, ' '));
  return f.unit ? `${words}, ${f.unit}` : words;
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
      return unescapeText(text);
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
  if (f.secret) {
    // Never sent to the page: an empty input that only writes.
    return el('input', { id, type: 'password', value: '', placeholder: 'not shown; type a new one to change',
      autocomplete: 'new-password' });
  }
  return el('input', {
    id, type: 'text', value: fieldText(f, value),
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

function shownValue(f, v) {
  if (f.secret) return '(not shown)';
  if (v === undefined || v === null) return '-';
  if (f.type === 'bool') return v ? 'on' : 'off';
  return textOf(v);
}

// A key the page only shows: its fields as a list of label and value.
function valuesOf(k, value) {
  const dl = el('dl', { class: 'values' });
  for (const f of k.fields) {
    const v = k.scalar ? value : value ? value[f.name] : undefined;
    dl.append(el('dt', { text: labelOf(f) }), el('dd', { text: shownValue(f, v) }));
  }
  return dl;
}

// A table key as a table: a row per entry, a column per field.
function tableOf(k, rows) {
  const entries = Array.isArray(rows) ? rows : [];
  const t = el('table', { class: 'compact' },
    el('caption', { text: `${k.key}: ${entries.length} entr${entries.length === 1 ? 'y' : 'ies'}` }));
  const head = el('tr', {}, el('th', { scope: 'col', text: '#' }));
  for (const f of k.fields) head.append(el('th', { scope: 'col', text: labelOf(f) }));
  t.append(el('thead', {}, head));
  const body = el('tbody');
  entries.forEach((e, i) => {
    const tr = el('tr', {}, el('th', { scope: 'row', text: String(i + 1) }));
    for (const f of k.fields) tr.append(el('td', { text: shownValue(f, e ? e[f.name] : undefined) }));
    body.append(tr);
  });
  if (entries.length === 0) body.append(el('tr', {}, el('td', { colspan: String(k.fields.length + 1), text: 'no entries' })));
  t.append(body);
  return t;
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
    if (k.per_port) value = portValue(value, port);
    const writable = editable(k);
    const set = el('fieldset', { class: 'key', 'data-key': k.key },
      el('legend', { text: k.per_port ? `${k.key} (port ${port})` : k.key }));
    if (k.help) set.append(el('p', { class: 'help', text: k.help + (writable ? '' : ' (read only here)') }));
    const err = data.errors[k.key];
    if (err || !(k.key in data.values)) {
      // Not read: no input, so nothing invented can be written back.
      set.append(el('p', { class: 'error', text: err ? `not read: ${textOf(err.message)}` : 'not read' }));
      set.dataset.unread = 'true';
      box.append(set);
      continue;
    }
    if (k.table) {
      set.append(tableOf(k, value));
      box.append(set);
      continue;
    }
    if (!writable) {
      set.append(valuesOf(k, value));
      box.append(set);
      continue;
    }
    for (const f of k.fields) {
      const id = `field-${n++}`;
      const fv = k.scalar ? value : value ? value[f.name] : undefined;
      const w = widget(k, f, fv, id, writable);
      const row = el('div', { class: 'field', 'data-field': f.name });
      if (f.read_only) {
        row.append(el('span', { class: 'label', text: labelOf(f) }), el('span', { class: 'value', text: shownValue(f, fv) }));
        row.dataset.original = '';
        set.append(row);
        continue;
      }
      if (f.type !== 'flags') row.append(el('label', { for: id, text: labelOf(f) }));
      row.append(w);
      row.append(el('span', { class: 'help', text: describeField(f) }));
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
  clear($('#device-fields'));
  $('#device-heading').textContent = `${current.area} of ${deviceName()}`;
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
    const bad = Object.keys(current.data.errors).length;
    say(`${current.area} of ${current.id} read${bad ? `, ${bad} key${bad === 1 ? '' : 's'} not` : ''}.`);
  } catch (e) {
    clear($('#device-fields'));
    report('#device-notes', `${deviceName()}, ${current.area}: ${e.message}`);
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
      if (f.read_only || !input) continue;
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

const show = (v) => textOf(v);

function deviceName() {
  const d = devices.list().find((x) => x.id === (current && current.id));
  return d ? devices.label(d) : (current && current.id) || '';
}

function renderPlan(plan) {
  const list = $('#device-changes');
  clear(list);
  $('#device-review-title').textContent = `Changes to make on ${deviceName()}`;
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
    say(`${bad} value${bad === 1 ? '' : 's'} refused by the model; nothing was sent.`);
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
    report('#device-form-notes', `review: ${e.message}`);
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
    if (failed) report('#device-review-notes', `${deviceName()}: ${failed} key${failed === 1 ? '' : 's'} failed.`);
    say(failed ? `${failed} key${failed === 1 ? '' : 's'} failed.` : 'Every change was written.');
    await read(true);
    if (current.area === 'identity') devices.load();
  } catch (e) {
    report('#device-review-notes', `apply: ${e.message}`);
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
    report('#device-import-notes', `${file.name} is not JSON.`);
    return;
  }
  pending = doc;
  pendingQuery = $('#device-import-address').checked ? '?with_address=1' : '';
  try {
    renderPlan(await api.post(`${api.device(current.id)}/plan${pendingQuery}`, doc));
    say(`Import of ${file.name}: review the changes, then apply them.`);
  } catch (e) {
    pending = null;
    report('#device-import-notes', `import: ${e.message}`);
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
  dismissAll('#device-notes');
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
  $('#device-export').addEventListener('click', async () => {
    if (!current || !current.id) return;
    try {
      await api.download(`${api.device(current.id)}/export`);
    } catch (e) {
      report('#device-import-notes', `export: ${e.message}`);
    }
  });
}
