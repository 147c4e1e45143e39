// Talking to the host: one HTTP exchange timed and read as JSON, its outcome
// shown in a box, and the equivalent curl command to copy.
import { clear, el, isPlainObject, jsonBlock, jsonTree } from './dom.js';

function shellQuote(text) {
  return "'" + String(text).replace(/'/g, "'\\''") + "'";
}

// Bodies longer than this are not put on the command line (a shell refuses
// arguments of a few hundred kilobytes, and a long line is unreadable): the
// page offers the body as a file and the command reads it with @file.
export const INLINE_BODY_LIMIT = 4096;

// The curl command of an exchange: {command, bodyFile}, where bodyFile is
// null or {name, text} when the body is too long to show inline.
export function curlCommand(method, url, headers, body) {
  const parts = ['curl -s'];
  if (method !== 'GET') parts.push('-X ' + method);
  parts.push(shellQuote(url));
  for (const [name, value] of Object.entries(headers || {})) parts.push('-H ' + shellQuote(name + ': ' + value));
  let bodyFile = null;
  if (body !== undefined && body !== null && body !== '') {
    if (body.length > INLINE_BODY_LIMIT) {
      bodyFile = { name: 'body.json', text: body };
      parts.push('--data-binary @' + bodyFile.name);
    } else {
      parts.push('--data-binary ' + shellQuote(body));
    }
  }
  return { command: parts.join(' '), bodyFile };
}

// The run identity of every answer goes to this listener (a restarted host
// answers with a new one).
let hostRunListener = null;
export function watchHostRun(listener) { hostRunListener = listener; }

// One HTTP exchange: {ok, status, statusText, ms, text, json, networkError}.
export async function exchange(method, url, options = {}) {
  const started = performance.now();
  try {
    const response = await fetch(url, { method, headers: options.headers, body: options.body, cache: 'no-store' });
    const text = await response.text();
    const ms = performance.now() - started;
    const run = response.headers.get('X-Qor-Host-Run');
    if (run && hostRunListener) hostRunListener(run);
    let json;
    if (text !== '') {
      try { json = JSON.parse(text); } catch (_) { json = undefined; }
    }
    return { ok: response.ok, status: response.status, statusText: response.statusText, ms, text, json,
             method, url, headers: [...response.headers] };
  } catch (error) {
    return { ok: false, status: 0, statusText: 'no answer', ms: performance.now() - started, text: '',
             networkError: String(error && error.message || error) };
  }
}

function describeSize(json) {
  if (Array.isArray(json)) return json.length === 0 ? 'empty list' : `${json.length} item${json.length === 1 ? '' : 's'}`;
  if (isPlainObject(json)) {
    const n = Object.keys(json).length;
    return n === 0 ? 'empty object' : `${n} member${n === 1 ? '' : 's'}`;
  }
  return '';
}

// Fills `box` with an exchange's outcome: status, time, the error message
// when there is one, the JSON, and the equivalent curl command.
export function showAnswer(box, result, curl) {
  clear(box);
  const failed = !result.ok;
  box.dataset.state = failed ? 'error' : 'ok';
  box.dataset.status = String(result.status);
  box.dataset.count = String(Number(box.dataset.count || 0) + 1);
  const head = el('div', { class: 'answer-head' },
    el('span', { class: 'status ' + (failed ? 'status-error' : 'status-ok'),
                 text: result.status ? `${result.status} ${result.statusText || ''}`.trim() : 'no answer' }),
    el('span', { class: 'muted', text: `${result.ms.toFixed(1)} ms` }),
    !failed && result.json !== undefined ? el('span', { class: 'muted', text: describeSize(result.json) }) : null,
    result.json !== null && typeof result.json === 'object' ? treeToggle(box, result) : null,
    result.text !== '' ? copyButton(() => result.text, 'Copy the answer') : null,
    result.status ? rawToggle(box, result) : null);
  box.append(head);
  if (failed) {
    let message;
    if (result.networkError) message = `The host did not answer: ${result.networkError}`;
    else if (result.json && typeof result.json.message === 'string') message = result.json.message;
    else if (result.text === '') message = 'The answer has an empty body.';
    else message = result.text.slice(0, 500);
    box.append(el('p', { class: 'error-text answer-message', text: message }));
  }
  if (result.text !== '') {
    box.append(jsonBlock(result.json !== undefined ? result.json : result.text, 'answer-body'));
  } else if (!failed) {
    box.append(el('p', { class: 'muted answer-body', text: '(empty body)' }));
  }
  if (curl) box.append(curlBox(curl));
}

// Shows the answer's JSON as a folding tree instead of text, and back.
function treeToggle(box, result) {
  const button = el('button', { type: 'button', class: 'small tree-toggle', text: 'Tree', 'aria-pressed': 'false' });
  button.addEventListener('click', () => {
    const text = box.querySelector('.answer-body');
    const shown = box.querySelector('.json-tree');
    if (shown) {
      shown.remove();
      text.hidden = false;
      button.setAttribute('aria-pressed', 'false');
      return;
    }
    const tree = jsonTree(result.json);
    if (!tree) {
      button.disabled = true;
      button.title = 'Too large for a tree';
      return;
    }
    text.hidden = true;
    text.after(tree);
    button.setAttribute('aria-pressed', 'true');
  });
  return button;
}

// A button that copies text (read when clicked) to the clipboard.
export function copyButton(read, label) {
  const button = el('button', { type: 'button', class: 'small copy-answer', text: 'Copy', title: label, 'aria-label': label });
  button.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(read());
      button.textContent = 'Copied';
    } catch (_) {
      button.textContent = 'Not allowed';
    }
    setTimeout(() => { button.textContent = 'Copy'; }, 1500);
  });
  return button;
}

// The answer as it came: status line, headers and body text, shown on demand.
function rawToggle(box, result) {
  const button = el('button', { type: 'button', class: 'small raw-toggle', text: 'Raw', 'aria-pressed': 'false' });
  button.addEventListener('click', () => {
    const shown = box.querySelector('pre.raw');
    if (shown) {
      shown.remove();
      button.setAttribute('aria-pressed', 'false');
      return;
    }
    const lines = [`HTTP/1.1 ${result.status} ${result.statusText || ''}`.trim()];
    for (const [name, value] of result.headers || []) lines.push(`${name}: ${value}`);
    const body = result.text.length > 200000 ? result.text.slice(0, 200000) + '\n…' : result.text;
    box.querySelector('.answer-head').after(el('pre', { class: 'raw', text: lines.join('\n') + '\n\n' + body }));
    button.setAttribute('aria-pressed', 'true');
  });
  return button;
}

// The body files offered last; older ones are released (their answers have
// usually been replaced by then).
const KEPT_BODY_FILES = 8;
const bodyUrls = [];
function keepBodyUrl(url) {
  bodyUrls.push(url);
  while (bodyUrls.length > KEPT_BODY_FILES) URL.revokeObjectURL(bodyUrls.shift());
  return url;
}

// The curl command with a copy button; a body too long for the command line
// comes as a file to download beside it.
export function curlBox(curl) {
  const { command, bodyFile } = typeof curl === 'string' ? { command: curl, bodyFile: null } : curl;
  const code = el('code', { text: command });
  const copy = el('button', { type: 'button', class: 'small copy', text: 'Copy' });
  copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(command);
      copy.textContent = 'Copied';
    } catch (_) {
      // Without clipboard access (plain http on another address), select it.
      const range = document.createRange();
      range.selectNodeContents(code);
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      copy.textContent = 'Selected';
    }
    setTimeout(() => { copy.textContent = 'Copy'; }, 1500);
  });
  const box = el('div', { class: 'curl' }, el('span', { class: 'muted', text: 'curl' }), code, copy);
  if (!bodyFile) return box;
  const blob = new Blob([bodyFile.text], { type: 'application/json' });
  const link = el('a', { class: 'body-file', download: bodyFile.name, href: keepBodyUrl(URL.createObjectURL(blob)),
                         text: `Download ${bodyFile.name} (${blob.size.toLocaleString('en')} bytes)` });
  return el('div', { class: 'curl-with-file' }, box,
    el('p', { class: 'muted hint' }, 'The body is too long for the command line: save it as ',
      el('code', { text: bodyFile.name }), ' beside where curl runs. ', link));
}
