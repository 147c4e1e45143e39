// Recent calls: the last MAX_HISTORY calls sent from the function cards,
// newest first and kept across reloads, each with a button that sends it
// again (the answer shows in its function's card).
import { clear, clockTime, el } from './dom.js';

const MAX_HISTORY = 30;
// Bodies longer than this are not kept (the browser's storage is small);
// such a call cannot be replayed after a reload.
const MAX_KEPT_BODY = 64 * 1024;
const STORAGE_KEY = 'qor-workbench.history';

let entries = readStored();
let replayer = null;

function readStored() {
  try {
    const stored = JSON.parse(localStorage.getItem(STORAGE_KEY) || '[]');
    return Array.isArray(stored) ? stored.slice(0, MAX_HISTORY) : [];
  } catch (_) {
    return [];
  }
}

function store() {
  const kept = entries.map((e) => (e.body && e.body.length > MAX_KEPT_BODY
    ? Object.assign({}, e, { body: undefined, bodyDropped: true }) : e));
  try { localStorage.setItem(STORAGE_KEY, JSON.stringify(kept)); } catch (_) { /* storage full or off */ }
}

// `replay(entry)` sends an entry again; set by the function cards.
export function setReplayer(replay) { replayer = replay; }

// One call: {fn, method, target, headers, body, status, ms}.
export function recordCall(call) {
  entries.unshift(Object.assign({ time: Date.now() }, call));
  if (entries.length > MAX_HISTORY) entries.length = MAX_HISTORY;
  store();
  renderHistory();
}

export function renderHistory() {
  const list = document.getElementById('history-list');
  clear(list);
  document.getElementById('history-count').textContent = String(entries.length);
  for (const entry of entries) {
    const replay = el('button', { type: 'button', class: 'small replay', text: 'Replay',
                                  disabled: entry.bodyDropped || !replayer,
                                  title: entry.bodyDropped ? 'Its body was too long to keep' : 'Send it again' });
    replay.addEventListener('click', () => replayer(entry));
    list.append(el('li', { class: 'history-entry', dataset: { fn: entry.fn, status: String(entry.status) } },
      el('span', { class: 'muted time', text: clockTime(new Date(entry.time)) }),
      el('span', { class: 'status ' + (entry.status >= 200 && entry.status < 300 ? 'status-ok' : 'status-error'),
                   text: entry.status ? String(entry.status) : '—' }),
      el('code', { class: 'target', text: `${entry.method} ${entry.target}`, title: entry.fn }),
      replay));
  }
}

export function setUpHistory() {
  document.getElementById('history-clear').addEventListener('click', () => {
    entries = [];
    store();
    renderHistory();
  });
  renderHistory();
}
