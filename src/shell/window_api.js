// Runs in the window's page before the page's own scripts: defines `window.api`, where
// `api.<method>(...args)` sends the call to the host through the binding and gives a
// promise of the method's JSON result (rejected when the call itself failed).
(() => {
  'use strict';
  const BINDING = '__quintvale_call';
  const pending = new Map();
  let seq = 0;

  Object.defineProperty(window, '__quintvale_deliver', {
    value: (id, ok, value) => {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(value);
      else p.reject(Object.assign(new Error((value && value.reason) || 'call failed'), { result: value }));
    },
  });

  const call = (name, args) =>
    new Promise((resolve, reject) => {
      const send = window[BINDING];
      if (typeof send !== 'function') {
        reject(new Error('the host bridge is not available'));
        return;
      }
      const id = ++seq;
      pending.set(id, { resolve, reject });
      // Left-out trailing arguments count as not given; undefined in between as null.
      send(JSON.stringify({ id, name, args: args.map((a) => (a === undefined ? null : a)) }));
    });

  const api = new Proxy(Object.create(null), {
    get(_, name) {
      // "then" stays undefined so that `await api` is not mistaken for a promise.
      if (typeof name !== 'string' || name === 'then') return undefined;
      return (...args) => call(name, args);
    },
  });
  Object.defineProperty(window, 'api', { value: api, enumerable: true });
})();
