// The IP location reports as they arrive (server-sent events).
import * as api from './api.js';
import { $, el, textOf } from './dom.js';

export async function init() {
  const state = $('#location-state');
  const session = await api.get('/api/session');
  if (!session.location) {
    state.textContent = 'Not listening: start darvctl serve with --location ADDR:PORT.';
    return;
  }
  state.textContent = `Listening on ${session.location.address}:${session.location.port}; newest first.`;
  const body = $('#location-table tbody');
  const stream = new EventSource('/api/iplocation/events');
  stream.onmessage = (m) => {
    const r = JSON.parse(m.data);
    const when = new Date(r.received).toLocaleTimeString();
    body.prepend(el('tr', {},
      el('td', { text: when }), el('td', { text: r.mac }), el('td', { text: r.address }),
      el('td', { text: r.netmask }), el('td', { text: r.product }), el('td', { text: r.model }),
      el('td', { text: String(r.value) }), el('td', { text: textOf(r.text) })));
    while (body.rows.length > 500) body.deleteRow(-1);
  };
}
