// The frame every composer shares: the full-page panel with its inner scrolling and fixed
// footer, announcement pop-ups, publishing through the site, and the closing panel.
window.QVX = (function () {
  const h = QVC.h;

  // A panel titled `title` in #app: {root, head, body, foot}.
  function shell(app, title) {
    app.innerHTML = '';
    const head = h('div', {class: 'composer-head'}, h('h1', {text: title}));
    const body = h('div', {class: 'composer-body'});
    const foot = h('div', {class: 'composer-foot'});
    const root = h('div', {class: 'composer', 'aria-label': title}, head, body, foot);
    const bar = document.querySelector('.topbar');
    if (bar) root.style.top = Math.ceil(bar.getBoundingClientRect().bottom) + 'px';
    app.appendChild(root);
    return {root: root, head: head, body: body, foot: foot};
  }

  // An announcement pop-up over the footer, a moment after `when` (when the switch is on).
  function tip(text) {
    if (!QV.c.coachmarks) return;
    setTimeout(function () {
      if (!document.querySelector('.coachmark')) QVC.coachmark(text);
    }, QVC.scaled(400));
  }

  // A press that does nothing at all ("dead_presses" of them on each composer page): the
  // button stays as it was and nothing is sent.
  let dead = null;
  function deadPress() {
    if (dead === null) dead = Number(QV.c.dead_presses) || 0;
    if (dead <= 0) return false;
    dead -= 1;
    return true;
  }

  // Sends one publication. Recorded: done(publication). Refused: the site's message in a
  // dialog, then restore(). Left unconfirmed: the button stays busy a while, then restore().
  async function publish(payload, done, restore) {
    const r = await QVC.postJson('/business/api/publish', payload);
    if (r.status === 200) return done(r.body.publication);
    if (r.status === 202) return setTimeout(restore, QVC.scaled(4000));
    QVC.dialog(r.body.error || 'Something went wrong. Please try again.');
    restore();
  }

  // What stays after a publication: `text` (the confirmation), or, with the confirmation
  // texts switched off, a plain panel.
  function done(app, text) {
    app.innerHTML = '';
    app.appendChild(h('main', {class: 'done'},
      h('h2', {text: text || 'Posts & reels'}),
      h('p', null, h('a', {href: QV.home_url, text: 'Back to Home'}))));
  }

  // The text of an editor as the person typed it: every line break kept. Read from the
  // editor's nodes, not from innerText, which gives the bare text (lines run together)
  // while the editor is hidden, as on the reel's Share step. A line break is a <br>, a
  // line of its own (<div>, <p>) or a line feed in the text; trailing ones are dropped.
  const LINE = /^(DIV|P|LI|H[1-6]|BLOCKQUOTE|PRE)$/;
  function captionOf(editor) {
    let out = '';
    const endLine = function () { if (out && !out.endsWith('\n')) out += '\n'; };
    (function walk(node) {
      node.childNodes.forEach(function (child) {
        if (child.nodeType === Node.TEXT_NODE) out += child.nodeValue;
        else if (child.nodeName === 'BR') out += '\n';
        else if (child.nodeType === Node.ELEMENT_NODE) {
          const line = LINE.test(child.nodeName);
          if (line) endLine();
          walk(child);
          if (line) endLine();
        }
      });
    })(editor);
    return out.replace(/\n+$/, '');
  }

  return {shell: shell, tip: tip, publish: publish, done: done, captionOf: captionOf,
          deadPress: deadPress};
})();
