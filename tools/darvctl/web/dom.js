// Building the page without markup: every text, above all a device's,
// becomes a text node, never HTML.
export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (value === undefined || value === null || value === false) continue;
    if (name === 'text') node.textContent = value;
    else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else if (name in node && typeof value !== 'string') node[name] = value;
    else node.setAttribute(name, value === true ? '' : value);
  }
  for (const child of children) {
    if (child === undefined || child === null) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export const $ = (selector) => document.querySelector(selector);

export function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
}

const HEX = '0123456789abcdef';
const hexByte = (b) => `\\x${HEX[b >> 4]}${HEX[b & 15]}`;

// The length of the well-formed UTF-8 sequence at i, 0 for a bad byte.
function sequenceAt(b, i) {
  const c = b[i];
  const cont = (k) => i + k < b.length && (b[i + k] & 0xc0) === 0x80;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) return cont(1) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    if (!cont(1) || !cont(2)) return 0;
    if (c === 0xe0 && b[i + 1] < 0xa0) return 0;  // overlong
    if (c === 0xed && b[i + 1] >= 0xa0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c === 0xf0 && b[i + 1] < 0x90) return 0;
    if (c === 0xf4 && b[i + 1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Line separators and bidirectional controls (U+2028 to U+202E, U+2066 to
// U+2069): they would reorder or break what is shown around them.
const reorders = (b, i) => b[i] === 0xe2 &&
  ((b[i + 1] === 0x80 && b[i + 2] >= 0xa8 && b[i + 2] <= 0xae) ||
   (b[i + 1] === 0x81 && b[i + 2] >= 0xa6 && b[i + 2] <= 0xa9));

function bytesOf(value) {
  if (typeof value === 'object' && value !== null && typeof value.hex === 'string') {
    const out = new Uint8Array(value.hex.length / 2);
    for (let i = 0; i < out.length; i++) out[i] = parseInt(value.hex.substr(2 * i, 2), 16);
    return out;
  }
  return new TextEncoder().encode(String(value));
}

// A device text for people, escaped as darvctl escapes it: the printable
// parts kept, bad bytes, control characters (C0, DEL, C1), line separators
// and bidirectional controls as \xNN, a backslash doubled. `lines` keeps
// line feeds and tabs (a log).
export function escapeText(value, lines = false) {
  if (value === undefined || value === null) return '';
  const b = bytesOf(value);
  const decoder = new TextDecoder();
  let out = '';
  for (let i = 0; i < b.length;) {
    const c = b[i];
    const n = sequenceAt(b, i);
    if (c === 0x5c) {
      out += '\\\\';
      i++;
    } else if (lines && (c === 0x0a || c === 0x09)) {
      out += String.fromCharCode(c);
      i++;
    } else if (n === 0 || c < 0x20 || c === 0x7f) {
      out += hexByte(c);
      i++;
    } else if (n === 2 && c === 0xc2 && b[i + 1] < 0xa0) {
      out += hexByte(c) + hexByte(b[i + 1]);
      i += 2;
    } else if (n === 3 && reorders(b, i)) {
      out += hexByte(b[i]) + hexByte(b[i + 1]) + hexByte(b[i + 2]);
      i += 3;
    } else {
      out += decoder.decode(b.subarray(i, i + n));
      i += n;
    }
  }
  return out;
}

// One port's value of a port key as reads give it ([{port, value}]).
export function portValue(values, port) {
  if (!Array.isArray(values)) return undefined;
  const e = values.find((x) => x && x.port === port);
  return e ? e.value : undefined;
}

// Any value for a table cell or a review line.
export function textOf(value) {
  if (value === undefined || value === null) return '';
  if (typeof value === 'object' && typeof value.hex === 'string') return escapeText(value);
  if (Array.isArray(value)) return value.map((v) => textOf(v)).join(', ');
  if (typeof value === 'object') {
    return Object.entries(value).map(([k, v]) => `${k}=${textOf(v)}`).join(', ');
  }
  if (typeof value === 'string') return escapeText(value);
  if (typeof value === 'boolean') return value ? 'on' : 'off';
  return String(value);
}

// The passing status line (polite, replaced by the next one).
export function say(text) {
  $('#message').textContent = text;
}

// An error (or a warning) kept next to the control that caused it until
// dismissed; the same text once only.
export function report(where, text, warning = false) {
  const box = typeof where === 'string' ? $(where) : where;
  if (!box) return;
  for (const li of box.querySelectorAll('.note-text')) {
    if (li.textContent === text) return;
  }
  const item = el('div', { class: warning ? 'note warn' : 'note', role: 'alert' },
    el('span', { class: warning ? 'badge warn' : 'badge bad', text: warning ? 'warning' : 'error' }),
    el('span', { class: 'note-text', text }),
    el('button', { type: 'button', class: 'quiet', text: 'Dismiss', 'aria-label': `Dismiss: ${text}`,
      onclick: () => item.remove() }));
  box.append(item);
}

export function dismissAll(where) {
  const box = typeof where === 'string' ? $(where) : where;
  if (box) clear(box);
}

export function badge(kind, text) {
  return el('span', { class: `badge ${kind}`, text });
}
