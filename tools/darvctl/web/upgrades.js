// Upgrades: the devices selected in the device table, confirmed before
// anything starts; every job the server keeps, listed again after a
// reload; per device the transfer and the device's processing as two bars,
// live from the event stream, and a lost device said to be lost.
import * as api from './api.js';
import * as devices from './devices.js';
import { $, badge, clear, el, report, say, textOf } from './dom.js';

const jobs = new Map();  // job id -> {summary, rows: Map(device -> row)}
let starting = false;

const STATE = {
  waiting: ['neutral', 'waiting'],
  sending: ['info', 'sending'],
  processing: ['info', 'device processing'],
  done: ['ok', 'done'],
  failed: ['bad', 'failed'],
  lost: ['bad', 'lost'],
  aborted: ['warn', 'aborted'],
};
const OVER = ['done', 'failed', 'lost', 'aborted'];

export function fillChoices() {
  const chosen = devices.selection();
  const n = chosen.length;
  $('#upgrade-chosen').textContent = n === 0
    ? 'No device selected: select devices in the device table (a filter and "Select all matching" pick many).'
    : `${n} device${n === 1 ? '' : 's'} selected: ${chosen.slice(0, 8).map(devices.label).join(', ')}${n > 8 ? `, and ${n - 8} more` : ''}`;
}

function jobBox(id) {
  let box = document.getElementById(`job-${id}`);
  if (box) return box;
  box = el('article', { class: 'card job', id: `job-${id}`, 'data-job': String(id) },
    el('h3', { class: 'job-title' }),
    el('p', { class: 'job-summary', role: 'status' }),
    el('div', { class: 'inline' },
      el('button', { type: 'button', class: 'abort-all', text: 'Abort all', onclick: () => abort(id, '') })),
    el('div', { class: 'job-notes notes' }),
    el('table', { class: 'compact upgrade-table' },
      el('thead', {}, el('tr', {},
        el('th', { scope: 'col', text: 'Device' }), el('th', { scope: 'col', text: 'Transfer' }),
        el('th', { scope: 'col', text: 'Device processing' }), el('th', { scope: 'col', text: 'State' }),
        el('th', { scope: 'col', text: 'Abort' }))),
      el('tbody')));
  $('#upgrade-jobs').prepend(box);
  return box;
}

function bar(label) {
  return el('span', { class: 'bar' }, el('progress', { max: '100', value: '0', 'aria-label': label }),
    el('span', { class: 'percent', text: '0 %' }));
}

function renderRow(r) {
  const box = jobBox(r.job);
  const body = box.querySelector('tbody');
  let row = body.querySelector(`tr[data-device="${CSS.escape(r.device)}"]`);
  if (!row) {
    const d = devices.list().find((x) => x.id === r.device);
    const name = d ? devices.label(d) : r.device;
    row = el('tr', { 'data-device': r.device },
      el('th', { scope: 'row', class: 'device-name', text: name }),
      el('td', { class: 'send' }, bar(`transfer to ${name}`)),
      el('td', { class: 'process' }, bar(`processing on ${name}`)),
      el('td', { class: 'state' }),
      el('td', {}, el('button', { type: 'button', class: 'abort small', text: 'Abort', 'aria-label': `Abort ${name}`,
        onclick: () => abort(r.job, r.device) })));
    body.append(row);
  }
  const setBar = (cell, v) => {
    cell.querySelector('progress').value = v;
    cell.querySelector('.percent').textContent = `${v} %`;
  };
  setBar(row.querySelector('.send'), r.sent);
  setBar(row.querySelector('.process'), r.processed);
  const [kind, text] = STATE[r.state] || ['neutral', r.state];
  const cell = row.querySelector('.state');
  clear(cell);
  cell.append(badge(kind, text));
  if (r.detail && r.state !== 'done') cell.append(el('span', { class: 'reason', text: ` ${textOf(r.detail)}` }));
  row.dataset.state = r.state;
  row.querySelector('.abort').disabled = OVER.includes(r.state);
}

function renderJob(j) {
  const box = jobBox(j.job);
  const counts = j.states || {};
  const n = (s) => counts[s] || 0;
  box.querySelector('.job-title').textContent =
    `Upgrade ${j.job}: ${textOf(j.file) || 'file'} (${j.kind}, ${j.bytes} bytes) on ${j.count} device${j.count === 1 ? '' : 's'}`;
  const running = j.count - n('done') - n('failed') - n('lost') - n('aborted');
  box.querySelector('.job-summary').textContent = j.finished
    ? `Finished: ${n('done')} done, ${n('failed')} failed, ${n('lost')} lost, ${n('aborted')} aborted.`
    : `Running: ${running} to go; ${n('done')} done, ${n('failed')} failed, ${n('lost')} lost, ${n('aborted')} aborted.`;
  box.dataset.finished = j.finished ? 'true' : 'false';
  box.querySelector('.abort-all').disabled = j.finished;
  for (const r of j.devices || []) renderRow(r);
}

async function abort(job, device) {
  try {
    renderJob(await api.post(`/api/upgrades/${job}/abort`, device ? { device } : {}));
  } catch (e) {
    report(jobBox(job).querySelector('.job-notes'), `abort: ${e.message}`);
  }
}

// The confirmation names how many devices, which file and which kind.
function confirmStart(chosen, file, kind) {
  return new Promise((resolve) => {
    const dialog = $('#upgrade-confirm');
    $('#upgrade-confirm-text').textContent =
      `Upgrade ${chosen.length} device${chosen.length === 1 ? '' : 's'} with ${file.name} ` +
      `(${file.size} bytes) as ${kind}? ${chosen.slice(0, 5).map(devices.label).join(', ')}` +
      `${chosen.length > 5 ? `, and ${chosen.length - 5} more` : ''}.`;
    const done = (v) => {
      dialog.close();
      $('#upgrade-confirm-yes').onclick = null;
      $('#upgrade-confirm-no').onclick = null;
      resolve(v);
    };
    $('#upgrade-confirm-yes').onclick = () => done(true);
    $('#upgrade-confirm-no').onclick = () => done(false);
    dialog.oncancel = () => done(false);
    dialog.showModal();
    $('#upgrade-confirm-no').focus();
  });
}

async function start(ev) {
  ev.preventDefault();
  if (starting) return;
  const notes = '#upgrade-notes';
  const chosen = devices.selection();
  const file = $('#upgrade-file').files[0];
  if (chosen.length === 0) return report(notes, 'Select at least one device in the device table.');
  if (!file) return report(notes, 'Choose a file.');
  const kindSelect = $('#upgrade-kind');
  const kind = kindSelect.options[kindSelect.selectedIndex].text;
  if (!(await confirmStart(chosen, file, kind))) return say('Nothing was started.');
  starting = true;
  $('#upgrade-start').disabled = true;
  const q = new URLSearchParams({ devices: chosen.map((d) => d.id).join(','), kind: kindSelect.value, name: file.name });
  try {
    const r = await api.post(`/api/upgrades?${q}`, await file.arrayBuffer(), 'application/octet-stream');
    say(`Upgrade ${r.job} started on ${chosen.length} device${chosen.length === 1 ? '' : 's'}.`);
    renderJob(await api.get(`/api/upgrades/${r.job}`));
  } catch (e) {
    report(notes, `upgrade refused, no device was touched: ${e.message}`);
  } finally {
    starting = false;
    $('#upgrade-start').disabled = false;
  }
}

// Every job the server keeps: after a reload, or a lost stream.
export async function load() {
  try {
    const list = await api.get('/api/upgrades');
    for (const j of list) renderJob(j);
  } catch (e) {
    report('#upgrade-notes', `upgrades: ${e.message}`);
  }
}

export const onRow = (r) => renderRow(r);
export const onJob = (j) => renderJob(j);

export function init() {
  $('#upgrade-form').addEventListener('submit', start);
  fillChoices();
  return load();
}
