// OBRIN chat page bridge. The host adds it to every top-level page of the main window, right
// after window.__OBRIN_SERVER__ and window.__OBRIN_SITE__, and it runs before any script of the
// page. On the chat server's pages it shows the game the host reports as the user's chat status
// (through the chat API, with the session token the web client itself sends), and opens the
// maker's ideas and reviews pages in the browser already signed in. Everything it keeps lives in
// this closure; the page sees only window.__obrinSetGame, the wrapped fetch and open, and one
// capture-phase click listener on the document.
(function () {
  'use strict';

  // Guard: act only on pages of the chat server's origin. An opaque origin ("null") is nobody's
  // own origin, so it never counts as a match.
  var server = window.__OBRIN_SERVER__;
  if (!server) return;
  var serverOrigin = new URL(server).origin; // an address that does not parse ends the script
  if (serverOrigin === 'null' || serverOrigin !== location.origin) return;

  var PREFIX = '\u{1F3AE} Играет в ';
  var SAVED = 'obrin.savedStatus';
  var TOKEN_HEADER = 'x-session-token';
  var STATUS_LIMIT = 128; // UTF-16 code units, prefix included

  var origFetch = window.fetch.bind(window);
  var token = null;
  var api = location.origin + '/api';
  var want;     // undefined until the host's first report, then a game name or null
  var applied;  // the report last brought into the status under the present token
  var running = false;
  var again = false;
  var tokenEpoch = 0; // bumped with every new token, so a run can tell it was overtaken

  // --- token capture -------------------------------------------------------------------------

  function headerValue(headers) {
    if (headers instanceof Headers) return headers.get(TOKEN_HEADER);
    if (Array.isArray(headers)) {
      for (var i = 0; i < headers.length; i++) {
        var pair = headers[i];
        if (pair && String(pair[0]).toLowerCase() === TOKEN_HEADER) return pair[1];
      }
      return null;
    }
    var found = null;
    for (var key in headers) { // inherited keys count too: fetch reads them the same way
      if (String(key).toLowerCase() === TOKEN_HEADER) found = headers[key];
    }
    return found;
  }

  function grab(headers, url) {
    if (!headers) return;
    var value = headerValue(headers);
    if (value === null || value === undefined) return;
    value = String(value);
    if (value === '' || value === token) return;
    token = value;
    tokenEpoch++;
    applied = undefined;
    var text = String(url);
    var at = text.indexOf('/users/');
    if (at > 0) api = text.slice(0, at);
    sync(); // its read goes out before the page's own request
  }

  window.fetch = function (input, init) {
    try {
      var isRequest = input instanceof Request;
      var url = isRequest ? input.url : input;
      if (init) grab(init.headers, url);
      if (isRequest) grab(input.headers, url);
    } catch (e) {
      // the page's request goes out unchanged whatever its headers look like
    }
    return origFetch(input, init);
  };

  // --- chat API and the saved status ---------------------------------------------------------

  async function call(method, body) {
    var headers = {};
    headers[TOKEN_HEADER] = token;
    var init = { method: method, headers: headers };
    if (body !== undefined) {
      headers['content-type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    var res = await origFetch(api + '/users/@me', init);
    if (!res.ok) throw new Error('HTTP ' + res.status);
    if (res.status === 204) return null;
    return await res.json();
  }

  function save(text) {
    try {
      localStorage.setItem(SAVED, JSON.stringify(text));
    } catch (e) {
      // a status that cannot be saved is given back as "none" later
    }
  }

  // The saved status and whether it was read cleanly (only then may it be taken out).
  function restore() {
    try {
      var stored = localStorage.getItem(SAVED);
      return { value: JSON.parse(stored === null ? 'null' : stored), clean: true };
    } catch (e) {
      return { value: null, clean: false };
    }
  }

  function forget() {
    try {
      localStorage.removeItem(SAVED);
    } catch (e) {
      // left in place; the next save replaces it
    }
  }

  // --- synchronisation -----------------------------------------------------------------------

  function statusBody(text, presence) {
    var status = { text: text };
    if (presence) status.presence = presence;
    return { status: status };
  }

  async function sync() {
    if (token === null || want === undefined || want === applied) return;
    if (running) {
      again = true;
      return;
    }
    running = true;
    var target = want;
    var epoch = tokenEpoch;
    try {
      var me = await call('GET');
      var status = me !== null && me !== undefined ? me.status : null;
      var current = status !== null && status !== undefined &&
        status.text !== null && status.text !== undefined ? status.text : null;
      var presence = status !== null && status !== undefined ? status.presence : undefined;
      var ours = typeof current === 'string' && current.startsWith(PREFIX);

      if (target !== null) {
        var text = (PREFIX + target).slice(0, STATUS_LIMIT);
        if (current !== text) {
          if (!ours) save(current);
          await call('PATCH', statusBody(text, presence));
        }
      } else if (ours) {
        var prev = restore();
        if (typeof prev.value === 'string' && prev.value !== '') {
          await call('PATCH', statusBody(prev.value, presence));
        } else {
          await call('PATCH', { remove: ['StatusText'] });
        }
        if (prev.clean) forget(); // only now: a failed write keeps the text for the next try
      }
      // A token that arrived during the run asks for a fresh look under it; keep that request.
      if (epoch === tokenEpoch) applied = target;
    } catch (e) {
      // applied stays as it was, so the next report or token tries again
    } finally {
      running = false;
      if (again) {
        again = false;
        sync();
      }
    }
  }

  window.__obrinSetGame = function (name) {
    want = name ? name : null;
    sync();
  };

  // --- ideas and reviews login hand-off ------------------------------------------------------

  // The maker's site origin; empty or opaque ("null") turns the hand-off off.
  var site = typeof window.__OBRIN_SITE__ === 'string' ? window.__OBRIN_SITE__ : '';
  if (site === 'null') site = '';
  var origOpen = window.open.bind(window);
  var LOGIN_PATH = /^\/(ideas|reviews)(\/|$)/;

  function needsLogin(href) {
    var url;
    try {
      url = new URL(href, location.href);
    } catch (e) {
      return false;
    }
    return site !== '' && url.origin === site && LOGIN_PATH.test(url.pathname);
  }

  // The host opens the browser only for a user's action; the code comes later, over the
  // network, so the address is announced while the click is fresh.
  function announceOpening(href) {
    try {
      document.dispatchEvent(new CustomEvent('obrin-open-intent', { detail: href }));
    } catch (e) {
      // a host without the announcement still opens what a fresh click opens
    }
  }

  async function openWithLogin(href) {
    try {
      var url = new URL(href, location.href);
      announceOpening(url.href);
      if (token !== null) {
        try {
          var res = await origFetch(site + '/ideas/api/handoff', {
            method: 'POST',
            headers: { 'content-type': 'application/json' },
            body: JSON.stringify({ token: token }),
            credentials: 'omit',
          });
          if (res.ok) {
            var answer = await res.json();
            var code = answer.code;
            if (typeof code === 'string' && code !== '') url.hash = 'login=' + encodeURIComponent(code);
          }
        } catch (e) {
          // opens without the login; the user can still sign in on the site
        }
      }
      origOpen(url.href, '_blank');
    } catch (e) {
      // nothing to report to anyone
    }
  }

  window.open = function (url) {
    if (url !== undefined && url !== null && String(url) !== '' && needsLogin(String(url))) {
      openWithLogin(String(url));
      return null;
    }
    return origOpen.apply(undefined, arguments);
  };

  document.addEventListener('click', function (event) {
    var target = event.target;
    var link = target && typeof target.closest === 'function' ? target.closest('a[href]') : null;
    if (!link) return;
    var href;
    try {
      href = new URL(link.getAttribute('href'), location.href).href;
    } catch (e) {
      return;
    }
    if (!needsLogin(href)) return;
    event.preventDefault();
    event.stopPropagation();
    openWithLogin(href);
  }, true);
})();
