// Functions: each loaded plug-in's functions, with their arguments and a form
// that fills in the query syntax, calls the function and shows the answer.
import { clear, el, jsonBlock } from './dom.js';
import { curlCommand, exchange, showAnswer } from './exchange.js';
import { recordCall, renderHistory, setReplayer } from './history.js';
import { state } from './state.js';
import { noteUse, typeLink, typeRef } from './types.js';

// How one argument's text becomes query pairs, by its type.
function argumentPairs(arg, raw) {
  const text = raw.trim();
  if (text === '') return [];
  switch (arg.type) {
    case 'vector':
      // JSON as it is; otherwise one element per comma, name.index=value.
      if (text.startsWith('[')) return [[arg.name, text]];
      return text.split(',').map((s) => s.trim()).filter((s) => s !== '')
        .map((value, index) => [`${arg.name}.${index}`, value]);
    default:
      return [[arg.name, text]];
  }
}

function argumentHint(arg) {
  const enumName = arg.typeName && state.types.get(arg.typeName);
  const enumValues = enumName && enumName.type.enumerators ? enumName.type.enumerators.map((e) => e.name) : null;
  switch (arg.type) {
    case 'vector':
      return 'A list: comma-separated values, sent one by one as ' + `${arg.name}.0=…&${arg.name}.1=…` +
        ', or a JSON array [..] sent as it is.' + (enumValues ? ' Values: ' + enumValues.join(', ') + '.' : '');
    case 'map':
    case 'struct':
    case 'object':
      return 'JSON: an object {…}.';
    case 'bool':
      return 'true or false.';
    case 'enum':
      return enumValues ? 'One of ' + enumValues.join(', ') + '.' : 'An enumerator name.';
    default:
      return `A ${arg.type} value.`;
  }
}

// The enumerators of an argument's enumeration (of its elements for a list),
// or null when its type names none.
function enumeratorNames(arg) {
  const named = arg.typeName && state.types.get(arg.typeName);
  return named && named.type.enumerators ? named.type.enumerators.map((e) => e.name) : null;
}

// For a list of enumerators: one button per value, adding it to the list or
// taking it out.
function valueButtons(arg, input) {
  const names = enumeratorNames(arg);
  if (!names) return null;
  const current = () => input.value.split(',').map((v) => v.trim()).filter((v) => v !== '');
  const buttons = names.map((name) => el('button', { type: 'button', class: 'small value', text: name,
                                                      dataset: { value: name }, 'aria-pressed': 'false' }));
  const mark = () => {
    const chosen = new Set(current());
    for (const b of buttons) b.setAttribute('aria-pressed', String(chosen.has(b.dataset.value)));
  };
  for (const b of buttons) {
    b.addEventListener('click', () => {
      const values = current();
      const at = values.indexOf(b.dataset.value);
      if (at >= 0) values.splice(at, 1);
      else values.push(b.dataset.value);
      input.value = values.join(', ');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }
  input.addEventListener('input', mark);
  return el('span', { class: 'values', role: 'group', 'aria-label': 'Values of ' + arg.name }, 'Values: ', buttons);
}

function argumentInput(arg) {
  const attrs = { name: arg.name, dataset: { arg: arg.name }, spellcheck: 'false', autocomplete: 'off',
                  'aria-required': arg.optional ? null : 'true' };
  const enumType = arg.type === 'enum' && arg.typeName && state.types.get(arg.typeName);
  if (arg.type === 'bool') {
    return el('select', attrs, el('option', { value: '', text: '(not sent)' }),
      el('option', { value: 'true', text: 'true' }), el('option', { value: 'false', text: 'false' }));
  }
  if (enumType && enumType.type.enumerators) {
    return el('select', attrs, el('option', { value: '', text: arg.optional ? '(not sent)' : '(choose one)' }),
      enumType.type.enumerators.map((e) => el('option', { value: e.name, text: e.name })));
  }
  if (arg.type === 'struct' || arg.type === 'object' || arg.type === 'map') {
    return el('textarea', Object.assign({ rows: 3, placeholder: '{}' }, attrs));
  }
  const placeholder = arg.type === 'vector' ? 'A, B, C' : arg.type;
  return el('input', Object.assign({ type: 'text', placeholder }, attrs));
}

function decodeURIComponentSafe(text) {
  try { return decodeURIComponent(text); } catch (_) { return text; }
}

// The last arguments sent to each function, kept across reloads.
const STORAGE_PREFIX = 'qor-workbench.arguments.';

function saveArguments(name, argInputs, pathInputs, query, body) {
  const saved = { args: {}, path: pathInputs.map((i) => i.value), query: query.value, body: body.value };
  for (const [arg, input] of argInputs) saved.args[arg.name] = input.value;
  try { localStorage.setItem(STORAGE_PREFIX + name, JSON.stringify(saved)); } catch (_) { /* storage full or off */ }
}

function restoreArguments(name, argInputs, pathInputs, query, body) {
  let saved;
  try { saved = JSON.parse(localStorage.getItem(STORAGE_PREFIX + name) || 'null'); } catch (_) { saved = null; }
  if (!saved) return;
  for (const [arg, input] of argInputs) {
    if (typeof saved.args[arg.name] === 'string') {
      input.value = saved.args[arg.name];
      input.dispatchEvent(new Event('input'));
    }
  }
  (saved.path || []).forEach((value, i) => { if (pathInputs[i]) pathInputs[i].value = value; });
  if (typeof saved.query === 'string') query.value = saved.query;
  if (typeof saved.body === 'string') body.value = saved.body;
}

function pathVariables(uri) {
  const variables = [];
  const pattern = /\{([+#]?)([^}]*)\}/g;
  let match;
  while ((match = pattern.exec(uri)) !== null) variables.push({ text: match[0], reserved: match[1] !== '', name: match[2] });
  return variables;
}

function renderFunction(plugin, fn) {
  const key = plugin.name + '/' + fn.name;
  noteUse(fn.returns && fn.returns.typeName, 'function:' + fn.name);
  for (const arg of fn.arguments) noteUse(arg.typeName, 'function:' + fn.name);

  const card = el('details', { class: 'card function', id: 'function-' + fn.name, dataset: { function: fn.name } });
  card.append(el('summary', null,
    el('span', { class: 'method method-' + (fn.method || 'ANY'), text: fn.method || 'ANY' }),
    el('code', { class: 'route', text: fn.uri }),
    el('span', { class: 'muted fn-name', text: fn.name })));

  if (fn.description) card.append(el('p', { text: fn.description }));
  if (fn.help) card.append(el('pre', { class: 'help', text: fn.help }));
  if (!fn.description && !fn.help) card.append(el('p', { class: 'muted', text: 'The plug-in gives no description for this function.' }));

  const facts = el('dl', { class: 'facts' },
    el('dt', { text: 'Returns' }), el('dd', null, typeRef(fn.returns)),
    fn.asyncType ? [el('dt', { text: 'Async' }), el('dd', null, typeLink(fn.asyncType))] : null,
    el('dt', { text: 'Thread-safe' }), el('dd', { text: fn.threadSafe ? 'yes' : 'no' }),
    fn.tags.length ? [el('dt', { text: 'Tags' }), el('dd', { text: fn.tags.join(', ') })] : null);
  card.append(facts);

  if (fn.arguments.length) {
    card.append(el('table', { class: 'args' },
      el('thead', null, el('tr', null, ['Argument', 'Type', 'From', 'Required', 'Description'].map((h) => el('th', { text: h })))),
      el('tbody', null, fn.arguments.map((arg) => el('tr', null,
        el('td', null, el('code', { text: arg.name })),
        el('td', null, typeRef(arg)),
        el('td', { text: arg.location === 'any' ? 'query, header or path' : arg.location }),
        el('td', { text: arg.optional ? 'no' : 'yes' }),
        el('td', { text: arg.description || '' }))))));
  } else {
    card.append(el('p', { class: 'muted', text: 'No arguments.' }));
  }

  // The call form.
  const form = el('form', { class: 'call', autocomplete: 'off' });
  const variables = pathVariables(fn.uri);
  const pathInputs = variables.map((v) => el('input', { type: 'text', name: 'path:' + v.name, placeholder: v.name, dataset: { pathVar: v.name } }));
  if (variables.length) {
    form.append(el('fieldset', null, el('legend', { text: 'Path' }),
      variables.map((v, i) => el('label', null, el('code', { text: v.name }), pathInputs[i]))));
  }
  const queryArgs = fn.arguments.filter((a) => a.location === 'query' || a.location === 'any');
  const headerArgs = fn.arguments.filter((a) => a.location === 'header');
  const bodyArgs = fn.arguments.filter((a) => a.location === 'body');
  const argInputs = new Map();
  if (queryArgs.length || headerArgs.length) {
    const fields = el('fieldset', null, el('legend', { text: 'Arguments' }));
    for (const arg of queryArgs.concat(headerArgs)) {
      const input = argumentInput(arg);
      argInputs.set(arg, input);
      fields.append(el('label', { class: 'arg' + (arg.optional ? '' : ' required'), dataset: { argLabel: arg.name } },
        el('span', null, el('code', { text: arg.name }), arg.location === 'header' ? ' (header)' : '',
          arg.optional ? el('span', { class: 'muted optional', text: ' optional' })
            : el('abbr', { class: 'required-mark', title: 'required', 'aria-label': 'required', text: '*' })),
        input,
        arg.type === 'vector' ? valueButtons(arg, input) : null,
        el('small', { class: 'muted hint', text: argumentHint(arg) })));
    }
    form.append(fields);
  }
  const method = fn.method || 'GET';
  const methodSelect = fn.method ? null : el('select', { name: 'method' },
    ['GET', 'POST', 'PUT', 'PATCH', 'DELETE'].map((m) => el('option', { value: m, text: m })));
  const query = el('input', { type: 'text', class: 'query', name: 'query', spellcheck: 'false',
                              placeholder: 'name=value&…', 'aria-label': 'Query' });
  form.append(el('label', { class: 'query-line' },
    el('span', null, 'Query ', el('small', { class: 'muted', text: '(filled from the arguments; edit freely)' })),
    el('span', { class: 'query-row' }, methodSelect, el('code', { class: 'muted route-prefix', text: '?' }), query)));
  const wantsBody = bodyArgs.length > 0 || !['GET', 'HEAD', 'OPTIONS'].includes(method);
  const body = el('textarea', { class: 'body', name: 'body', rows: 4, spellcheck: 'false', placeholder: '{ }' });
  if (wantsBody) {
    form.append(el('label', null, 'Body (JSON' + (bodyArgs.length ? ', for ' + bodyArgs.map((a) => a.name).join(', ') : '') + ')', body));
  }
  const send = el('button', { type: 'submit', class: 'send', text: 'Send' });
  const warning = el('div', { class: 'warning', role: 'alert', hidden: true });
  form.append(el('div', { class: 'actions' }, send, el('small', { class: 'muted', text: 'Enter sends; Escape closes' })), warning);
  const answer = el('div', { class: 'answer', 'aria-live': 'polite', dataset: { count: '0' } });

  const refreshQuery = () => {
    const pairs = [];
    for (const [arg, input] of argInputs) {
      if (arg.location === 'header') continue;
      pairs.push(...argumentPairs(arg, input.value));
    }
    query.value = pairs.map(([k, v]) => encodeURIComponent(k) + '=' + encodeURIComponent(v)).join('&');
  };
  for (const input of argInputs.values()) {
    input.addEventListener('input', refreshQuery);
    input.addEventListener('change', refreshQuery);
  }

  // Required arguments left out: those whose field is empty and that the
  // query does not name either, and empty path variables.
  const missingArguments = () => {
    const sent = new Set(query.value.replace(/^\?/, '').split('&').filter((p) => p !== '')
      .map((p) => decodeURIComponentSafe(p.split('=')[0]).replace(/\.\d+$/, '')));
    const missing = [];
    for (const [arg, input] of argInputs) {
      if (arg.optional || input.value.trim() !== '') continue;
      if (arg.location !== 'header' && sent.has(arg.name)) continue;
      missing.push(arg.name);
    }
    variables.forEach((v, i) => { if (pathInputs[i].value === '') missing.push(v.name); });
    if (bodyArgs.some((a) => !a.optional) && body.value.trim() === '') {
      missing.push(...bodyArgs.filter((a) => !a.optional).map((a) => a.name));
    }
    return missing;
  };
  let sendAnyway = false;
  form.addEventListener('input', () => { warning.hidden = true; });

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const missing = missingArguments();
    if (missing.length && !sendAnyway) {
      clear(warning);
      const anyway = el('button', { type: 'button', class: 'small send-anyway', text: 'Send anyway' });
      anyway.addEventListener('click', () => { sendAnyway = true; form.requestSubmit(); });
      warning.append(el('span', null, `Required ${missing.length === 1 ? 'argument' : 'arguments'} missing: `,
        missing.map((name, i) => [i ? ', ' : '', el('code', { text: name })]), '. '), anyway);
      warning.hidden = false;
      for (const [arg, input] of argInputs) input.toggleAttribute('aria-invalid', missing.includes(arg.name));
      return;
    }
    sendAnyway = false;
    warning.hidden = true;
    for (const input of argInputs.values()) input.removeAttribute('aria-invalid');
    saveArguments(fn.name, argInputs, pathInputs, query, body);
    let path = fn.uri;
    variables.forEach((v, i) => {
      const value = pathInputs[i].value;
      path = path.replace(v.text, v.reserved ? encodeURI(value) : encodeURIComponent(value));
    });
    const q = query.value.trim().replace(/^\?/, '');
    const target = path + (q ? '?' + q : '');
    const headers = {};
    for (const [arg, input] of argInputs) {
      if (arg.location === 'header' && input.value.trim() !== '') headers[arg.name.toLowerCase()] = input.value.trim();
    }
    const chosen = methodSelect ? methodSelect.value : method;
    let bodyText;
    if (wantsBody && body.value.trim() !== '') {
      bodyText = body.value;
      headers['Content-Type'] = 'application/json';
    }
    send.disabled = true;
    await sendCall({ fn: fn.name, method: chosen, target, headers, body: bodyText });
    send.disabled = false;
  });

  // Sends a call and shows its answer in this card; the history keeps it.
  const sendCall = async (call) => {
    answer.dataset.state = 'pending';
    const result = await exchange(call.method, call.target, { headers: call.headers, body: call.body });
    showAnswer(answer, result, curlCommand(call.method, location.origin + call.target, call.headers, call.body));
    recordCall(Object.assign({}, call, { status: result.status, ms: result.ms }));
  };
  cardCalls.set(fn.name, { card, sendCall });

  card.append(form, answer);
  restoreArguments(fn.name, argInputs, pathInputs, query, body);

  // Opening a card makes the address its permalink; Escape closes it.
  card.addEventListener('toggle', () => {
    if (card.open && location.hash !== '#functions/' + encodeURIComponent(fn.name)) {
      history.replaceState(null, '', '#functions/' + encodeURIComponent(fn.name));
    }
  });
  card.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && card.open) {
      card.open = false;
      card.querySelector('summary').focus();
    } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey) && event.target.tagName === 'TEXTAREA') {
      event.preventDefault();
      form.requestSubmit();
    }
  });

  const record = state.help.get(key);
  if (record) {
    card.append(el('details', { class: 'help-record' }, el('summary', { text: 'Help record' }), jsonBlock(record)));
  }
  return card;
}

// Each card's way to send a call, by function name, for replays.
const cardCalls = new Map();

function replay(entry) {
  const target = cardCalls.get(entry.fn);
  if (!target) return;
  target.card.open = true;
  target.card.scrollIntoView({ block: 'start' });
  target.sendCall({ fn: entry.fn, method: entry.method, target: entry.target, headers: entry.headers || {},
                    body: entry.body });
}

export function renderFunctions() {
  const root = document.getElementById('functions');
  clear(root);
  cardCalls.clear();
  setReplayer(replay);
  renderHistory();
  if (!state.api.plugins.length) {
    root.append(el('p', { class: 'muted', text: 'No plug-in is loaded: start qor_host with --plugin PATH.' }));
    return;
  }
  for (const plugin of state.api.plugins) {
    const section = el('section', { class: 'plugin', dataset: { plugin: plugin.name } },
      el('h2', null, plugin.name, ' ', el('small', { class: 'muted', text: `plug-in API ${plugin.version} · ${plugin.path}` }),
        plugin.started ? null : el('span', { class: 'status status-error', text: 'not started' })));
    const functions = plugin.api.functions.slice().sort((a, b) => a.uri.localeCompare(b.uri));
    if (!functions.length) section.append(el('p', { class: 'muted', text: 'This plug-in publishes no function.' }));
    for (const fn of functions) section.append(renderFunction(plugin, fn));
    root.append(section);
  }
}
