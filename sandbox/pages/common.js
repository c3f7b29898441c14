// Helpers shared by the practice site's pages.
window.QVC = (function () {
  // An element with attributes ("text" sets its text, "class" its class names, "on..."
  // adds a listener) and children (nodes or texts; null and false are left out).
  function h(tag, attrs) {
    const e = document.createElement(tag);
    Object.entries(attrs || {}).forEach(function ([k, v]) {
      if (v === null || v === undefined || v === false) return;
      if (k === 'text') e.textContent = v;
      else if (k === 'class') e.className = v;
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v === true ? '' : String(v));
    });
    for (let i = 2; i < arguments.length; i++) {
      const kid = arguments[i];
      if (kid === null || kid === undefined || kid === false) continue;
      e.appendChild(typeof kid === 'string' ? document.createTextNode(kid) : kid);
    }
    return e;
  }

  const speed = (QV.c && QV.c.speed) || QV.speed || 1;
  // A wait of the site's own, shortened or stretched with the "speed" switch.
  function scaled(ms) { return Math.round(ms * speed); }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }

  async function postJson(url, body) {
    try {
      const r = await fetch(url, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                  body: JSON.stringify(body)});
      let data = {};
      try { data = await r.json(); } catch (e) { /* an empty answer stays {} */ }
      return {status: r.status, body: data};
    } catch (e) {
      return {status: 0, body: {error: String(e)}};
    }
  }

  function pad(n) { return String(n).padStart(2, '0'); }
  // "YYYY-MM-DD HH:MM" in local time, the form the publication record keeps.
  function stamp(d) {
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' +
           pad(d.getHours()) + ':' + pad(d.getMinutes());
  }

  // An announcement pop-up over the bottom right corner (where the footer buttons are),
  // closed by "Got it" or "Not now".
  function coachmark(text) {
    const box = h('div', {class: 'coachmark', role: 'dialog', 'aria-label': 'Tip'},
      h('p', {text: text}),
      h('div', {class: 'row'},
        h('button', {type: 'button', text: 'Not now'}),
        h('button', {type: 'button', class: 'primary', text: 'Got it'})));
    box.querySelectorAll('button').forEach(function (b) {
      b.addEventListener('click', function () { box.remove(); });
    });
    document.body.appendChild(box);
    return box;
  }

  // A message dialog with an "OK" button, as the site shows after a refused action.
  function dialog(text) {
    const box = h('div', {class: 'dialog', role: 'dialog', 'aria-label': 'Message'},
      h('p', {text: text}), h('button', {type: 'button', class: 'primary', text: 'OK'}));
    box.querySelector('button').addEventListener('click', function () { box.remove(); });
    document.body.appendChild(box);
    return box;
  }

  return {h: h, scaled: scaled, sleep: sleep, postJson: postJson, pad: pad, stamp: stamp,
          coachmark: coachmark, dialog: dialog};
})();
