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

// A device text for people: a string as it is, the lossless {"hex": ...}
// form of bytes that are no UTF-8 as "hex:...".
export function textOf(value) {
  if (value === undefined || value === null) return '';
  if (typeof value === 'object' && typeof value.hex === 'string') return `hex:${value.hex}`;
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

export function say(text, isError = false) {
  const m = $('#message');
  m.textContent = text;
  m.classList.toggle('error', isError);
  m.textContent = isError ? `Error: ${text}` : text;
}
