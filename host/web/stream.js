// The page's one connection to the host: GET /stream carries the run's
// identity ("hello"), the log lines and every event. A browser allows only a
// few connections per host, so workbench tabs share one: the tab holding the
// Web Lock "qor-workbench-stream" reads the stream and passes what arrives to
// the others over a BroadcastChannel. A tab that is hidden or put away
// (pagehide, the back/forward cache) lets go of the lock and the stream; it
// takes part again when shown. Where Web Locks or BroadcastChannel are
// missing (a page not served from loopback or https), each tab reads its own.

const LOCK_NAME = 'qor-workbench-stream';
const CHANNEL_NAME = 'qor-workbench-stream';
// The host writes a keep-alive line every two seconds: a stream silent for
// longer than this is dead even if the socket still looks open.
const SILENCE_MS = 6000;
// Log lines kept to hand to a tab that joins late.
const KEPT_LOG_LINES = 1000;

const STATE_TEXT = {
  connecting: 'events: connecting',
  live: 'events: live',
  shared: 'events: live (through another tab)',
  waiting: 'events: waiting for the tab that reads them',
  reconnecting: 'events: reconnecting',
  silent: 'events: no word from the host',
  paused: 'events: paused while the page is hidden',
};

const stream = {
  handlers: null,      // {hello(info), log(line), event(data)}
  active: false,       // this page takes part (shown and visible)
  leading: false,      // this page reads the stream
  stop: null,          // AbortController of this page's part (lock request and fetch)
  fetchAbort: null,    // AbortController of the current fetch
  channel: null,
  lastHeard: 0,
  state: '',
  hello: null,         // the last hello, for late joiners
  logLines: [],        // the last KEPT_LOG_LINES lines of this connection
};

function setState(state) {
  if (stream.state === state) return;
  stream.state = state;
  const badge = document.getElementById('stream-state');
  badge.dataset.state = state === 'live' || state === 'shared' ? 'open'
    : state === 'reconnecting' || state === 'silent' ? 'closed' : state;
  badge.dataset.detail = state;
  badge.textContent = STATE_TEXT[state] || state;
  if (stream.leading) post({ kind: 'state', state });
}

function post(message) {
  if (stream.channel) stream.channel.postMessage(message);
}

// What arrived, from the stream or from the leading tab.
function deliver(kind, value) {
  stream.lastHeard = performance.now();
  if (kind === 'hello') {
    stream.hello = value;
    stream.logLines = [];
    stream.handlers.hello(value);
  } else if (kind === 'log') {
    stream.logLines.push(value);
    if (stream.logLines.length > KEPT_LOG_LINES) stream.logLines.splice(0, stream.logLines.length - KEPT_LOG_LINES);
    stream.handlers.log(value);
  } else if (kind === 'event') {
    stream.handlers.event(value);
  }
}

function onMessage(message) {
  const data = message.data || {};
  if (stream.leading) {
    // A tab that joined asks for what it missed of this connection.
    if (data.kind === 'sync' && stream.hello) {
      post({ kind: 'sync-reply', to: data.from, state: stream.state, hello: stream.hello, log: stream.logLines });
    }
    return;
  }
  if (data.kind === 'sync-reply') {
    if (data.to !== tabId) return;
    deliver('hello', data.hello);
    for (const line of data.log) deliver('log', line);
    setState(data.state === 'live' ? 'shared' : data.state);
  } else if (data.kind === 'state') {
    stream.lastHeard = performance.now();
    setState(data.state === 'live' ? 'shared' : data.state);
  } else if (data.kind === 'alive') {
    stream.lastHeard = performance.now();
    if (stream.state === 'silent' || stream.state === 'waiting') setState('shared');
  } else if (data.kind === 'hello' || data.kind === 'log' || data.kind === 'event') {
    deliver(data.kind, data.value);
    if (data.kind === 'hello') setState('shared');
  }
}

const tabId = Math.random().toString(36).slice(2);

function parseBlock(block) {
  if (block.startsWith(':')) return null;  // a comment: "stream open" or a keep-alive
  let name = 'message';
  let data = '';
  for (const line of block.split('\n')) {
    if (line.startsWith('event: ')) name = line.slice(7);
    else if (line.startsWith('data: ')) data += (data ? '\n' : '') + line.slice(6);
  }
  return { name, data };
}

// Reads /stream until `signal` aborts, reconnecting after failures.
async function lead(signal) {
  stream.leading = true;
  try {
    while (!signal.aborted) {
      setState(stream.state === 'reconnecting' ? 'reconnecting' : 'connecting');
      const controller = new AbortController();
      stream.fetchAbort = controller;
      const abort = () => controller.abort();
      signal.addEventListener('abort', abort);
      try {
        const response = await fetch('/stream', { cache: 'no-store', signal: controller.signal });
        if (!response.ok || !response.body) throw new Error('status ' + response.status);
        stream.lastHeard = performance.now();
        const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
        let buffer = '';
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          stream.lastHeard = performance.now();
          buffer += value;
          // One chunk may hold many messages: scan it once, keep the unfinished rest.
          let start = 0;
          let end;
          let alive = false;
          while ((end = buffer.indexOf('\n\n', start)) >= 0) {
            const message = parseBlock(buffer.slice(start, end));
            start = end + 2;
            if (!message) { alive = true; continue; }
            let value = message.data;
            if (message.name === 'hello' || message.name === 'log') {
              try { value = JSON.parse(message.data); } catch (_) { continue; }
            }
            deliver(message.name, value);
            post({ kind: message.name, value });
            if (message.name === 'hello') setState('live');
          }
          if (alive) post({ kind: 'alive' });
          buffer = buffer.slice(start);
        }
      } catch (_) {
        // Reconnect below.
      } finally {
        signal.removeEventListener('abort', abort);
        stream.fetchAbort = null;
      }
      if (signal.aborted) break;
      setState('reconnecting');
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, 1000);
        signal.addEventListener('abort', () => { clearTimeout(timer); resolve(); }, { once: true });
      });
    }
  } finally {
    stream.leading = false;
  }
}

function activate() {
  if (stream.active) return;
  stream.active = true;
  const stop = new AbortController();
  stream.stop = stop;
  const shared = typeof BroadcastChannel === 'function' && navigator.locks && navigator.locks.request;
  if (!shared) {
    lead(stop.signal);
    return;
  }
  stream.channel = new BroadcastChannel(CHANNEL_NAME);
  stream.channel.onmessage = onMessage;
  setState('waiting');
  stream.lastHeard = performance.now();
  // Until this tab holds the lock, another tab reads the stream for it.
  post({ kind: 'sync', from: tabId });
  navigator.locks.request(LOCK_NAME, { signal: stop.signal }, () => lead(stop.signal))
    .catch(() => { /* aborted while waiting for the lock */ });
}

function deactivate() {
  if (!stream.active) return;
  stream.active = false;
  stream.stop.abort();
  stream.stop = null;
  if (stream.channel) {
    stream.channel.close();
    stream.channel = null;
  }
  setState('paused');
}

// A stream that went silent is dropped: the leading tab reconnects; another
// tab says so until the leader is heard again.
function watchSilence() {
  if (!stream.active || performance.now() - stream.lastHeard < SILENCE_MS) return;
  if (stream.leading) {
    if (stream.fetchAbort) {
      setState('silent');
      stream.fetchAbort.abort();
    }
  } else if (stream.state !== 'waiting' || performance.now() - stream.lastHeard > 2 * SILENCE_MS) {
    setState('silent');
  }
}

// Starts taking part; `handlers` receive the hello, log lines and events.
export function startStream(handlers) {
  stream.handlers = handlers;
  window.addEventListener('pagehide', deactivate);
  window.addEventListener('pageshow', () => { if (document.visibilityState !== 'hidden') activate(); });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') deactivate();
    else activate();
  });
  setInterval(watchSilence, 1000);
  if (document.visibilityState !== 'hidden') activate();
  else setState('paused');
}

// For tests and measurements: this tab's part in the shared stream.
export function streamDiagnostics() {
  return { state: stream.state, leading: stream.leading, active: stream.active };
}
