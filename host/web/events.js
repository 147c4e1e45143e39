// Events: what the page's stream (stream.js) brings, kept in a ring of
// MAX_EVENTS and drawn at most four times a second. A row shows the event's
// payload; it opens (click, Enter or Space) to the whole event.
import { clear, clockTime, el, jsonBlock } from './dom.js';
import { applyResourceChanges, pendingResourceChanges } from './resources.js';

// Events kept in memory and shown in the list; older ones are dropped.
const MAX_EVENTS = 500;
// The event list is drawn at most this often: a burst of hundreds of events a
// second then costs four updates a second, not one per frame.
const MIN_DRAW_INTERVAL_MS = 250;

export const events = {
  kept: [],          // newest last, at most MAX_EVENTS
  pending: [],       // arrived since the last frame, at most MAX_EVENTS
  received: 0,
  dropped: 0,        // arrived but never drawn (more than MAX_EVENTS in one frame)
  paused: false,
  filter: '',
  names: new Set(),
  rateWindow: [],    // [time, received] samples for the rate
  frameQueued: false,
  lastDraw: -Infinity,
  draws: 0,          // for measurements: how often the list was drawn,
  drawMs: 0,         // and the time spent drawing it
  dirtyList: false,  // the list must be drawn anew (filter, resume, clear)
};

function eventMatches(event) {
  return !events.filter || event.name.toLowerCase().includes(events.filter);
}

// Rows are cloned from one template: a burst creates hundreds a second.
const EVENT_ROW = (() => {
  const row = document.createElement('li');
  row.className = 'event';
  row.tabIndex = 0;
  row.setAttribute('role', 'button');
  row.setAttribute('aria-expanded', 'false');
  for (const name of ['time', 'name', 'preview']) {
    const cell = document.createElement(name === 'preview' ? 'code' : 'span');
    cell.className = name;
    row.append(cell);
  }
  return row;
})();

// The payload's JSON text, the first PREVIEW_CHARS of it: the data the host
// sends is {"name", "payload", "source"}, and the name is on the row already.
const PREVIEW_CHARS = 160;
function eventPreview(event) {
  if (event.preview === undefined) {
    let text = event.data;
    try {
      const parsed = JSON.parse(event.data);
      if (parsed && typeof parsed === 'object' && 'payload' in parsed) text = JSON.stringify(parsed.payload);
    } catch (_) { /* not JSON: shown as it came */ }
    if (text === undefined) text = '';
    event.preview = text.length > PREVIEW_CHARS ? text.slice(0, PREVIEW_CHARS) + '…' : text;
  }
  return event.preview;
}

function eventRow(event) {
  const row = EVENT_ROW.cloneNode(true);
  row.dataset.name = event.name;
  row.dataset.seq = String(event.seq);
  row.firstChild.textContent = clockTime(event.time);
  row.children[1].textContent = event.name;
  row.children[1].title = event.name;
  const preview = eventPreview(event);
  row.lastChild.textContent = preview;
  row.lastChild.title = preview;
  return row;
}

function toggleEventDetail(row) {
  const existing = row.querySelector('.detail');
  if (existing) { existing.remove(); row.setAttribute('aria-expanded', 'false'); return; }
  const seq = Number(row.dataset.seq);
  const event = events.kept.find((e) => e.seq === seq);
  if (!event) return;
  let parsed;
  try { parsed = JSON.parse(event.data); } catch (_) { parsed = event.data; }
  row.append(el('div', { class: 'detail' }, jsonBlock(parsed)));
  row.setAttribute('aria-expanded', 'true');
}

function queueFrame() {
  if (events.frameQueued) return;
  events.frameQueued = true;
  const wait = events.lastDraw + MIN_DRAW_INTERVAL_MS - performance.now();
  if (wait > 0) setTimeout(() => requestAnimationFrame(drawFrame), wait);
  else requestAnimationFrame(drawFrame);
}

function receiveEvent(name, data, parsed) {
  events.received++;
  const event = { seq: events.received, name, data, time: new Date() };
  events.pending.push(event);
  if (events.pending.length > MAX_EVENTS) {
    events.dropped += events.pending.length - MAX_EVENTS;
    events.pending.splice(0, events.pending.length - MAX_EVENTS);
  }
  // Resource events published by the host keep the resource cards current.
  if (name === 'OnJsonApiEvent' && parsed && parsed.source === 'host' && parsed.payload &&
      typeof parsed.payload.uri === 'string') {
    pendingResourceChanges.set(parsed.payload.uri, parsed.payload);
  }
  queueFrame();
}

function drawFrame(now) {
  const t0 = performance.now();
  events.frameQueued = false;
  events.lastDraw = now;
  const list = document.getElementById('event-list');
  const fresh = events.pending;
  events.pending = [];
  for (const event of fresh) {
    events.kept.push(event);
    if (!events.names.has(event.name) && events.names.size < 200) {
      events.names.add(event.name);
      document.getElementById('event-names').append(el('option', { value: event.name }));
    }
  }
  if (events.kept.length > MAX_EVENTS) events.kept.splice(0, events.kept.length - MAX_EVENTS);

  if (!events.paused) {
    if (events.dirtyList) {
      events.dirtyList = false;
      clear(list);
      const fragment = document.createDocumentFragment();
      for (let i = events.kept.length - 1; i >= 0; i--) {
        if (eventMatches(events.kept[i])) fragment.append(eventRow(events.kept[i]));
      }
      list.append(fragment);
    } else if (fresh.length) {
      const fragment = document.createDocumentFragment();
      const first = Math.max(0, fresh.length - MAX_EVENTS);
      for (let i = fresh.length - 1; i >= first; i--) {
        if (eventMatches(fresh[i])) fragment.append(eventRow(fresh[i]));
      }
      if (fragment.childElementCount >= MAX_EVENTS) {
        list.replaceChildren(fragment);
      } else {
        list.prepend(fragment);
        while (list.childElementCount > MAX_EVENTS) list.lastElementChild.remove();
      }
    }
  }
  if (pendingResourceChanges.size) applyResourceChanges();
  drawEventStats();
  events.draws++;
  events.drawMs += performance.now() - t0;
}

function drawEventStats() {
  const now = performance.now();
  events.rateWindow.push([now, events.received]);
  while (events.rateWindow.length > 1 && now - events.rateWindow[0][0] > 1000) events.rateWindow.shift();
  const [t0, n0] = events.rateWindow[0];
  const rate = now - t0 > 200 ? Math.round((events.received - n0) * 1000 / (now - t0)) : 0;
  const shown = document.getElementById('event-list').childElementCount;
  document.getElementById('event-stats').textContent =
    `received ${events.received} · ${rate}/s · kept ${events.kept.length} of ${MAX_EVENTS} · shown ${shown}` +
    (events.paused ? ' · paused' : '');
  document.getElementById('events-count').textContent = String(events.received);
}

// One event from the stream: its data is {"source", "name", "payload"}.
export function receiveStreamEvent(data) {
  let name = 'message';
  let parsed;
  try {
    parsed = JSON.parse(data);
    if (typeof parsed.name === 'string') name = parsed.name;
  } catch (_) { /* shown as it came */ }
  receiveEvent(name, data, parsed);
}

export function setUpEventControls() {
  const filter = document.getElementById('event-filter');
  filter.addEventListener('input', () => {
    events.filter = filter.value.trim().toLowerCase();
    events.dirtyList = true;
    queueFrame();
  });
  const pause = document.getElementById('events-pause');
  pause.addEventListener('click', () => {
    events.paused = !events.paused;
    pause.textContent = events.paused ? 'Resume' : 'Pause';
    events.dirtyList = !events.paused;
    queueFrame();
  });
  document.getElementById('events-clear').addEventListener('click', () => {
    events.kept = [];
    events.pending = [];
    events.dirtyList = true;
    queueFrame();
  });
  const list = document.getElementById('event-list');
  list.addEventListener('click', (event) => {
    const row = event.target.closest('li.event');
    if (row && !event.target.closest('.detail')) toggleEventDetail(row);
  });
  list.addEventListener('keydown', (event) => {
    const row = event.target.closest('li.event');
    if (!row || event.target !== row) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      toggleEventDetail(row);
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const next = event.key === 'ArrowDown' ? row.nextElementSibling : row.previousElementSibling;
      if (next) next.focus();
    }
  });
}

// For measurements (tests/browser/event_burst.py).
export function eventDiagnostics() {
  return { received: events.received, kept: events.kept.length, draws: events.draws, drawMs: events.drawMs };
}
