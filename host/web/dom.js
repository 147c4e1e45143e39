// Building the page's elements: a compact element factory, and JSON shown
// with highlighting (long answers cut, with a button for the rest).

// Answers longer than this are shown cut, with a button for the rest.
const MAX_SHOWN_ANSWER = 200000;

export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  if (attrs) {
    for (const [key, value] of Object.entries(attrs)) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'class') node.className = value;
      else if (key === 'text') node.textContent = value;
      else if (key === 'dataset') Object.assign(node.dataset, value);
      else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
      else node.setAttribute(key, value === true ? '' : value);
    }
  }
  for (const child of children.flat(Infinity)) {
    if (child === undefined || child === null || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

export function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
}

export function clockTime(date) {
  const pad = (n, w = 2) => String(n).padStart(w, '0');
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;
}

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// JSON text with spans for strings, numbers, literals and keys.
function highlightJson(text) {
  const escaped = text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  return escaped.replace(
    /("(?:\\u[a-fA-F0-9]{4}|\\[^u]|[^\\"])*"(\s*:)?|\b(?:true|false|null)\b|-?\d+(?:\.\d*)?(?:[eE][+-]?\d+)?)/g,
    (match, _string, colon) => {
      let cls = 'j-num';
      if (match.startsWith('"')) cls = colon ? 'j-key' : 'j-str';
      else if (match === 'true' || match === 'false') cls = 'j-bool';
      else if (match === 'null') cls = 'j-null';
      return `<span class="${cls}">${match}</span>`;
    });
}

export function jsonBlock(value, className) {
  const pre = el('pre', { class: 'json ' + (className || '') });
  let text = typeof value === 'string' ? value : JSON.stringify(value, null, 2);
  if (text === undefined) text = String(value);
  if (text.length > MAX_SHOWN_ANSWER) {
    pre.innerHTML = highlightJson(text.slice(0, MAX_SHOWN_ANSWER));
    const more = el('button', { type: 'button', class: 'small', text: `show all ${text.length} characters` });
    more.addEventListener('click', () => { pre.innerHTML = highlightJson(text); more.remove(); });
    return el('div', null, pre, more);
  }
  pre.innerHTML = highlightJson(text);
  return pre;
}

// Values with more nodes than this are shown as text only.
const MAX_TREE_NODES = 5000;

function countNodes(value, limit) {
  let count = 0;
  const stack = [value];
  while (stack.length && count <= limit) {
    const v = stack.pop();
    count++;
    if (v !== null && typeof v === 'object') stack.push(...Object.values(v));
  }
  return count;
}

function treeScalar(value) {
  if (value === null) return el('span', { class: 'j-null', text: 'null' });
  if (typeof value === 'string') return el('span', { class: 'j-str', text: JSON.stringify(value) });
  if (typeof value === 'boolean') return el('span', { class: 'j-bool', text: String(value) });
  return el('span', { class: 'j-num', text: String(value) });
}

function treeNode(value, depth) {
  if (value === null || typeof value !== 'object') return treeScalar(value);
  const isArray = Array.isArray(value);
  const keys = Object.keys(value);
  const [open, close] = isArray ? ['[', ']'] : ['{', '}'];
  if (!keys.length) return el('span', { class: 'j-empty', text: open + close });
  const summary = el('summary', null, open,
    el('span', { class: 'muted tree-size', text: ` ${keys.length} ${isArray ? 'item' : 'member'}${keys.length === 1 ? '' : 's'} ` }),
    close);
  const list = el('ul', null, keys.map((key) => el('li', null,
    isArray ? null : [el('span', { class: 'j-key', text: JSON.stringify(key) }), ': '],
    treeNode(value[key], depth + 1))));
  // The first two levels open; deeper ones open on demand.
  return el('details', { class: 'tree-node', open: depth < 2 }, summary, list);
}

// A JSON value as a tree whose objects and arrays fold; null when the value
// is no object or array, or too large to draw as a tree.
export function jsonTree(value) {
  if (value === null || typeof value !== 'object') return null;
  if (countNodes(value, MAX_TREE_NODES) > MAX_TREE_NODES) return null;
  return el('div', { class: 'json-tree' }, treeNode(value, 0));
}
