// A shared worker: the one event stream of every dashboard tab of this
// browser. A browser opens at most six HTTP/1.1 connections per host, so a
// stream per tab would leave a seventh tab without any. Each tab joins
// with its access token; the stream opens with a ticket bought with the
// latest token given, reopens when lost, and its events go to every tab.
// Each tab keeps its own reading of them (epochs, restarts).
const NAMES = ['hello', 'upgrade', 'job', 'report'];
const tabs = new Set();
let token = '';
let source = null;
let opening = false;
let hello = null; // the current stream's hello, for a tab that joins later
let delay = 500;

function send(message) {
  for (const tab of tabs) tab.postMessage(message);
}

function close() {
  if (source) source.close();
  source = null;
  hello = null;
}

async function open() {
  if (source || opening || tabs.size === 0) return;
  opening = true;
  let ticket = '';
  try {
    const res = await fetch('/api/tickets', {
      method: 'POST',
      headers: { 'X-Darv-Token': token },
      credentials: 'omit',
      cache: 'no-store',
    });
    if (res.ok) ticket = (await res.json()).ticket;
  } catch {
    ticket = '';
  }
  opening = false;
  if (!ticket) {
    // The tabs find out why (server gone, token refused) and say it.
    send({ lost: true });
    setTimeout(open, Math.min((delay *= 2), 5000));
    return;
  }
  delay = 500;
  if (tabs.size === 0) return;
  source = new EventSource(`/api/events?ticket=${encodeURIComponent(ticket)}`);
  for (const name of NAMES) {
    source.addEventListener(name, (m) => {
      if (name === 'hello') hello = m.data;
      send({ name, data: m.data });
    });
  }
  source.onerror = () => {
    close();
    send({ lost: true });
    setTimeout(open, 1000);
  };
}

self.onconnect = (e) => {
  const tab = e.ports[0];
  tab.onmessage = (m) => {
    if (m.data.join !== undefined) {
      token = m.data.join;
      tabs.add(tab);
      if (hello !== null) tab.postMessage({ name: 'hello', data: hello });
      open();
    } else if (m.data.leave) {
      tabs.delete(tab);
      if (tabs.size === 0) close();
    }
  };
  tab.start();
};
