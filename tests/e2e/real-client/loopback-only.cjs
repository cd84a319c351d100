// Loaded before the chat client's server: it may reach 127.0.0.1 only. Every other name fails to
// resolve at once (the server looks for its own updates on the internet at start), so nothing of
// a test leaves the machine even outside a private network namespace.
'use strict';
const dns = require('node:dns');
const LOOPBACK = new Set(['127.0.0.1', 'localhost', '::1']);
const lookup = dns.lookup;
dns.lookup = function (hostname, options, callback) {
  if (LOOPBACK.has(hostname)) return lookup.apply(this, arguments);
  const done = typeof options === 'function' ? options : callback;
  const error = Object.assign(new Error(`getaddrinfo ENOTFOUND ${hostname} (loopback only)`), {
    code: 'ENOTFOUND', errno: -3008, syscall: 'getaddrinfo', hostname,
  });
  process.nextTick(done, error);
  return {};
};
