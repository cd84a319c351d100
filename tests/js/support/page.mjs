// A small page for the bridge script: a window (the global object of its own script realm),
// a document with elements and capture/bubble click dispatch, location and localStorage.
// Requests go out through Node's own fetch, Headers, Request and URL to real loopback servers.
import fs from 'node:fs';
import vm from 'node:vm';

export const BRIDGE_PATH = new URL('../../../ui/bridge.js', import.meta.url);
const BRIDGE = fs.readFileSync(BRIDGE_PATH, 'utf8');

// Storage that outlives page loads; `failWrites` makes setItem throw as a full storage does.
export class Storage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
    this.failWrites = false;
  }
  getItem(key) { return this.map.has(key) ? this.map.get(key) : null; }
  setItem(key, value) {
    if (this.failWrites) throw new Error('QuotaExceededError');
    this.map.set(key, String(value));
  }
  removeItem(key) { this.map.delete(key); }
}

class Node {
  constructor(parent) {
    this.parentNode = parent || null;
    this.listeners = [];
  }
  addEventListener(type, fn, options) {
    const capture = options === true || (typeof options === 'object' && options !== null && !!options.capture);
    this.listeners.push({ type, fn, capture });
  }
}

export class Element extends Node {
  constructor(tag, attributes = {}, parent = null) {
    super(parent);
    this.localName = tag;
    this.attributes = { ...attributes };
  }
  getAttribute(name) { return Object.hasOwn(this.attributes, name) ? this.attributes[name] : null; }
  hasAttribute(name) { return Object.hasOwn(this.attributes, name); }
  matches(selector) {
    // Simple selectors only: "tag", "[attr]" or "tag[attr]".
    const m = /^([a-z]*)(?:\[([a-z-]+)\])?$/.exec(selector);
    if (!m) throw new Error(`selector not supported by the page shim: ${selector}`);
    return (!m[1] || m[1] === this.localName) && (!m[2] || this.hasAttribute(m[2]));
  }
  closest(selector) {
    for (let n = this; n instanceof Element; n = n.parentNode) if (n.matches(selector)) return n;
    return null;
  }
}

class Document extends Node {
  constructor() {
    super(null);
    this.body = new Element('body', {}, this);
  }
  element(tag, attributes = {}, parent = this.body) { return new Element(tag, attributes, parent); }
  text(parent) { return new Node(parent); } // a text node: no element lookups

  // Dispatches a click the way a browser does: capture phase from the document down to the
  // target, then the bubble phase back up. Returns what became of it.
  click(target, init = {}) {
    const path = [];
    for (let n = target; n; n = n.parentNode) path.unshift(n);
    const event = {
      type: 'click', target, button: 0, ctrlKey: false, shiftKey: false, metaKey: false, altKey: false,
      ...init,
      defaultPrevented: false,
      stopped: false,
      preventDefault() { this.defaultPrevented = true; },
      stopPropagation() { this.stopped = true; },
    };
    const reached = [];
    const run = (node, capture) => {
      for (const l of node.listeners) {
        if (l.type === 'click' && (l.capture === capture || node === target)) {
          reached.push(node);
          l.fn.call(node, event);
        }
      }
    };
    for (const node of path) {
      if (event.stopped) break;
      if (node !== target) run(node, true);
    }
    for (const node of [...path].reverse()) {
      if (event.stopped) break;
      if (node === target) run(node, null);
      else run(node, false);
    }
    return { defaultPrevented: event.defaultPrevented, stopped: event.stopped, reached };
  }
}

// Loads a page at `href`, runs the host's page scripts (the two globals, as string literals,
// then the bridge) and returns the page. `server` or `site` left undefined skips that global.
export function loadPage({ href, server, site, storage = new Storage() }) {
  const location = new URL(href);
  const document = new Document();
  const page = {
    document,
    storage,
    fetchLog: [], // every request the page sent, in the order it was sent
    opened: [],   // every call that reached the page's own window.open
    pending: 0,   // requests not yet answered
  };

  // The page's fetch: relative addresses resolve against the page; the answer body is read
  // before the promise settles, so a page with no request pending has no network work left.
  async function pageFetch(input, init) {
    const request = new Request(input instanceof Request ? input : new URL(String(input), location.href), init);
    page.fetchLog.push({
      method: request.method,
      url: request.url,
      headers: Object.fromEntries(request.headers),
      credentials: request.credentials,
    });
    page.pending += 1;
    try {
      const res = await fetch(request);
      const buf = await res.arrayBuffer();
      return new Response(buf.byteLength ? buf : null, { status: res.status, headers: res.headers });
    } finally {
      page.pending -= 1;
    }
  }

  function open(...args) {
    const handle = { opened: args };
    page.opened.push(args);
    return handle;
  }

  const window = {
    document,
    location: {
      href: location.href,
      origin: location.origin,
      protocol: location.protocol,
      host: location.host,
      pathname: location.pathname,
      toString() { return location.href; },
    },
    localStorage: storage,
    fetch: pageFetch,
    open,
    Headers,
    Request,
    Response,
    URL,
  };
  window.window = window;
  window.self = window;
  vm.createContext(window);
  page.window = window;
  page.originalFetch = pageFetch;
  page.originalOpen = open;
  page.ownKeysBefore = Object.getOwnPropertyNames(window).sort();

  if (server !== undefined) vm.runInContext(`window.__OBRIN_SERVER__ = ${JSON.stringify(server)};`, window);
  if (site !== undefined) vm.runInContext(`window.__OBRIN_SITE__ = ${JSON.stringify(site)};`, window);
  page.ownKeysBeforeBridge = Object.getOwnPropertyNames(window).sort();
  try {
    vm.runInContext(BRIDGE, window, { filename: 'bridge.js' });
  } catch (error) {
    page.error = error; // what the web view would print to the console
  }
  return page;
}

// Waits until `condition()` holds, polling with a deadline.
export async function until(condition, what, deadlineMs = 5000) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const value = condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// Waits until the page has no request in flight and none starts after the answers were
// handled: the bridge has no timers, so the page is then at rest.
export async function settled(page, deadlineMs = 5000) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const sent = page.fetchLog.length;
    if (page.pending === 0) {
      await new Promise((resolve) => setImmediate(resolve));
      if (page.pending === 0 && page.fetchLog.length === sent) return;
    } else {
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    if (Date.now() > end) throw new Error('timed out waiting for the page to settle');
  }
}
