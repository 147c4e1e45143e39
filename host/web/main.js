// The host's workbench page: the loaded plug-ins' functions with a form to
// call each, their types, the resource store with ready-made scenes, and the
// live event stream and log. Plain ES modules, no library and no build step:
// everything it needs comes from the host's own endpoints (/api, /api/help,
// /scenes, /resources, /stream), and the host serves every module of this
// folder under /ui/. This one reads the API, switches the views and notices
// a restarted host; each view has a module of its own.
import { clockTime, el } from './dom.js';
import { eventDiagnostics, events, receiveStreamEvent, setUpEventControls } from './events.js';
import { exchange, watchHostRun } from './exchange.js';
import { renderFunctions } from './functions.js';
import { setUpHistory } from './history.js';
import { receiveLogLine, resetLog, setUpLogControls } from './log.js';
import { loadResources, setUpNewResourceForm } from './resources.js';
import { renderScenes } from './scenes.js';
import { resetState, state } from './state.js';
import { startStream, streamDiagnostics } from './stream.js';
import { noteUse, renderTypes } from './types.js';

const VIEWS = ['functions', 'types', 'resources'];
// Each view keeps its own scroll position: switching shows a view where it
// was left, or at its top.
const scrollPositions = new Map();
let currentView = null;

// The element that scrolls the main area: the area itself beside the dock,
// the whole document when the layout is stacked (narrow windows).
function mainScroller() {
  const main = document.querySelector('.main');
  return getComputedStyle(main).overflowY === 'auto' ? main : document.scrollingElement;
}

function showView(hash) {
  const [view, target] = hash.replace(/^#/, '').split('/');
  const name = VIEWS.includes(view) ? view : 'functions';
  const scroller = mainScroller();
  if (currentView && currentView !== name) scrollPositions.set(currentView, scroller.scrollTop);
  const switched = currentView !== name;
  currentView = name;
  for (const section of document.querySelectorAll('.view')) section.hidden = section.dataset.view !== name;
  for (const tab of document.querySelectorAll('#main-tabs a')) {
    const selected = tab.dataset.view === name;
    tab.classList.toggle('active', selected);
    tab.setAttribute('aria-selected', String(selected));
    tab.tabIndex = selected ? 0 : -1;
  }
  if (switched) scroller.scrollTop = scrollPositions.get(name) || 0;
  if (target) {
    const id = (name === 'types' ? 'type-' : 'function-') + decodeURIComponent(target);
    const node = document.getElementById(id);
    if (node) {
      if (node.tagName === 'DETAILS') node.open = true;
      node.scrollIntoView({ block: 'start' });
      node.classList.add('flash');
      setTimeout(() => node.classList.remove('flash'), 1200);
    } else if (name === 'types' && !document.getElementById('type-builtins').checked) {
      // A framework record is hidden until the box is ticked.
      document.getElementById('type-builtins').checked = true;
      renderTypes();
      showView(hash);
    }
  }
}

function showDock(name) {
  for (const section of document.querySelectorAll('.dock-view')) section.hidden = section.dataset.dock !== name;
  for (const tab of document.querySelectorAll('#dock-tabs a')) {
    const selected = tab.dataset.dock === name;
    tab.classList.toggle('active', selected);
    tab.setAttribute('aria-selected', String(selected));
    tab.tabIndex = selected ? 0 : -1;
  }
}

// Left and right arrows move between the tabs of a tab list, Home and End
// to the first and last; the tab reached is shown.
function tabKeys(list, activate) {
  list.addEventListener('keydown', (event) => {
    const tabs = [...list.querySelectorAll('[role=tab]')];
    const index = tabs.indexOf(document.activeElement);
    if (index < 0) return;
    let next = -1;
    if (event.key === 'ArrowRight') next = (index + 1) % tabs.length;
    else if (event.key === 'ArrowLeft') next = (index + tabs.length - 1) % tabs.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = tabs.length - 1;
    if (next < 0) return;
    event.preventDefault();
    // Shown first: moving to a view's address takes the focus away.
    activate(tabs[next]);
    tabs[next].focus();
  });
}

// Reads /api, /api/help and /scenes and draws the views from them; false
// when /api cannot be read.
async function loadApi() {
  const [api, help, scenes] = await Promise.all([
    exchange('GET', '/api'), exchange('GET', '/api/help'), exchange('GET', '/scenes')]);
  const problem = document.getElementById('load-error');
  if (!api.ok || !api.json) {
    problem.hidden = false;
    problem.textContent = 'Cannot read /api: ' + (api.networkError || `${api.status} ${api.text}`);
    return false;
  }
  problem.hidden = true;
  resetState();
  state.api = api.json;
  state.run = api.json.host ? api.json.host.run : null;
  if (help.ok && help.json) {
    for (const plugin of help.json.plugins) {
      for (const fn of plugin.help.functions) state.help.set(plugin.name + '/' + fn.name, fn);
      for (const type of plugin.help.types) state.help.set(plugin.name + '/type:' + type.name, type);
    }
  }
  state.scenes = scenes.ok && Array.isArray(scenes.json) ? scenes.json : [];
  for (const plugin of state.api.plugins) {
    for (const type of plugin.api.types) state.types.set(type.name, { type, plugin: plugin.name });
    for (const type of plugin.api.types) {
      for (const field of type.fields || []) noteUse(field.typeName, 'type:' + type.name);
    }
    for (const e of plugin.api.events) {
      noteUse(e.typeName, 'event:' + e.name);
      if (!events.names.has(e.name)) {
        events.names.add(e.name);
        document.getElementById('event-names').append(el('option', { value: e.name }));
      }
    }
  }
  document.getElementById('core-info').textContent =
    `core ${state.api.core.version} · ${state.api.plugins.map((p) => p.name).join(', ') || 'no plug-in'}`;
  renderFunctions();
  renderTypes();
  renderScenes();
  await loadResources();
  return true;
}

// The host answered with another run's identity: it restarted, its store
// and log began anew. The page says so and reads everything again.
let reloading = null;
function hostRestarted(run) {
  if (reloading || !state.run || run === state.run) return;
  const previous = state.run;
  reloading = (async () => {
    document.body.dataset.ready = 'reloading';
    const ok = await loadApi();
    const notice = document.getElementById('host-notice');
    notice.hidden = false;
    notice.dataset.run = state.run || '';
    notice.textContent = `The host restarted at ${clockTime(new Date())} (run ${previous} → ${state.run || run}): ` +
      (ok ? 'functions, resources and scenes were read again.' : 'its API could not be read.');
    showView(location.hash);
    document.body.dataset.ready = 'true';
    reloading = null;
  })();
}

async function start() {
  setUpEventControls();
  setUpLogControls();
  setUpNewResourceForm();
  setUpHistory();
  for (const tab of document.querySelectorAll('#dock-tabs a')) {
    tab.addEventListener('click', (event) => { event.preventDefault(); showDock(tab.dataset.dock); });
  }
  tabKeys(document.getElementById('dock-tabs'), (tab) => showDock(tab.dataset.dock));
  tabKeys(document.getElementById('main-tabs'), (tab) => { location.hash = '#' + tab.dataset.view; });
  showDock('events');
  document.getElementById('resources-reload').addEventListener('click', loadResources);
  document.getElementById('type-filter').addEventListener('input', renderTypes);
  document.getElementById('type-builtins').addEventListener('change', renderTypes);
  document.getElementById('host-notice').addEventListener('click', (event) => { event.currentTarget.hidden = true; });

  startStream({
    hello: (info) => {
      resetLog();
      if (info && info.run) hostRestarted(info.run);
    },
    log: receiveLogLine,
    event: receiveStreamEvent,
  });
  watchHostRun(hostRestarted);
  if (!(await loadApi())) return;
  window.addEventListener('hashchange', () => showView(location.hash));
  showView(location.hash);
  document.body.dataset.ready = 'true';
}

// For measurements (tests/browser/event_burst.py) and tests.
window.workbenchDiagnostics = () => Object.assign(eventDiagnostics(), { stream: streamDiagnostics() });

start();
