// Attaching media in the composers: the launcher buttons, the upload menu or file input
// (the "upload_ui" switch), the simulated upload with its progress bar, the processing
// phase, and the Collaborator field.
window.QVM = (function () {
  const h = QVC.h;

  function isVideo(file) {
    return (file.type || '').startsWith('video/') || /\.(mp4|mov|m4v|webm|avi|mkv|3gp)$/i.test(file.name);
  }

  // Opens the system file chooser through a fresh hidden file input; the input is gone
  // again once a file was taken.
  function choose(accept, onFile) {
    const slot = document.getElementById('qv-file-slot');
    const input = h('input', {type: 'file', accept: accept});
    input.addEventListener('change', function () {
      const f = input.files[0];
      input.remove();
      if (f) onFile(f);
    });
    slot.appendChild(input);
    input.click();
  }

  let openMenu = null;
  function closeMenu() { if (openMenu) { openMenu.remove(); openMenu = null; } }
  document.addEventListener('keydown', function (e) { if (e.key === 'Escape') closeMenu(); });
  document.addEventListener('mousedown', function (e) {
    if (openMenu && !openMenu.contains(e.target) && !e.target.closest('[data-launcher]')) closeMenu();
  });

  // A menu under `anchor` with the given items ({label, run}); opening it again keeps it.
  function menu(anchor, items) {
    if (openMenu && openMenu.anchor === anchor) return;
    closeMenu();
    const m = h('div', {class: 'menu', role: 'menu'});
    items.forEach(function (it) {
      m.appendChild(h('div', {role: 'menuitem', tabindex: '-1', text: it.label,
                              onclick: function () { closeMenu(); it.run(); }}));
    });
    const r = anchor.getBoundingClientRect();
    m.style.left = (r.left + window.scrollX) + 'px';
    m.style.top = (r.bottom + window.scrollY + 4) + 'px';
    m.anchor = anchor;
    document.body.appendChild(m);
    openMenu = m;
  }

  // The "Add photo" / "Add video" launchers of the post and story composers, driven by the
  // "media_buttons" and "upload_ui" switches ("none": they open nothing). `onFile` receives
  // the chosen file.
  function launchers(onFile) {
    const box = h('div', {class: 'row'});
    const accept = 'image/*,video/*';
    let input = null;
    if (QV.c.upload_ui === 'input') {
      input = h('input', {type: 'file', accept: accept, hidden: true});
      input.addEventListener('change', function () {
        const f = input.files[0];
        input.value = '';  // an emptied input no longer shows the file's path as its value
        if (f) onFile(f);
      });
    }
    function open(anchor, what) {
      if (QV.c.upload_ui === 'none') return;  // this Page cannot add media
      if (input) return input.click();
      const fromDevice = function () { choose(accept, onFile); };
      const library = function () { QVC.dialog('Your practice library is empty.'); };
      if (QV.c.upload_ui === 'menuitem')
        menu(anchor, [{label: 'From this device', run: fromDevice}, {label: 'From library', run: library}]);
      else
        menu(anchor, [{label: 'Upload from desktop', run: fromDevice},
                      {label: what === 'video' ? 'Add from video library' : 'Add from photo library', run: library}]);
    }
    [['photo', 'Add photo', 'Select adding photos.', '\u{1F5BC}'],
     ['video', 'Add video', 'Select adding a video.', '\u{1F3AC}']].forEach(function (b) {
      const el = QV.c.media_buttons === 'aria'
        ? h('div', {role: 'button', tabindex: '0', class: 'btn', 'aria-label': b[2], text: b[3]})
        : h('button', {type: 'button', text: b[1]});
      el.setAttribute('data-launcher', b[0]);
      el.addEventListener('click', function () { open(el, b[0]); });
      box.appendChild(el);
    });
    if (input) box.appendChild(input);
    return box;
  }

  // Shows "Uploading media" with a rising progress bar in `host`, then calls `done`.
  // With "upload_stall" the bar stops at 40 and the upload never ends.
  function upload(host, file, done) {
    const fillEl = h('div');
    const bar = h('div', {class: 'bar', role: 'progressbar', 'aria-label': 'Upload progress',
                          'aria-valuemin': '0', 'aria-valuemax': '100'}, fillEl);
    const box = h('div', {class: 'uploading'}, h('div', {text: 'Uploading media'}),
                  h('div', {class: 'muted', text: file.name}), bar);
    host.appendChild(box);
    const steps = 20, every = QV.c.upload_ms / steps;
    let k = 0;
    function show(pct) {
      if (QV.c.progress_bar) bar.setAttribute('aria-valuenow', String(pct));
      fillEl.style.width = pct + '%';
    }
    show(0);
    (function tick() {
      k++;
      const pct = Math.min(100, Math.round(k * 100 / steps));
      if (QV.c.upload_stall && pct >= 40) return show(40);
      show(pct);
      if (k >= steps) { box.remove(); done(); } else setTimeout(tick, every);
    })();
  }

  // Shows the processing note in `host` for "processing_ms", then calls `done`.
  function processing(host, done) {
    const note = h('div', {class: 'muted', text: 'Processing video\u2026 this can take a few minutes.'});
    host.appendChild(note);
    setTimeout(function () { note.remove(); done(); }, QV.c.processing_ms);
  }

  // The Collaborator field (below Tags). It is built only when its place scrolls into view,
  // as the real composer does; `state.collaborator` holds the choice.
  function collaborator(state) {
    const place = h('section', {class: 'collab-place'}, h('h2', {text: 'Collaborator'}));
    if (!QV.c.collab_field) {
      place.appendChild(h('p', {class: 'muted', text: 'Collaborators aren\u2019t offered for this Page.'}));
      return place;
    }
    const build = function () {
      const input = h('input', {type: 'text', placeholder: 'Enter username or Page URL', 'aria-label': 'Collaborator'});
      const list = h('ul', {role: 'listbox', 'aria-label': 'Collaborator suggestions', hidden: true});
      const chosen = h('div');
      const take = function (name) {
        state.collaborator = name;
        input.value = '';
        list.hidden = true;
        chosen.innerHTML = '';
        chosen.appendChild(h('span', {class: 'chip', text: name}));
        chosen.appendChild(h('button', {type: 'button', text: 'Remove collaborator',
          onclick: function () { state.collaborator = ''; chosen.innerHTML = ''; }}));
      };
      let timer = 0;
      input.addEventListener('input', function () {
        clearTimeout(timer);
        timer = setTimeout(function () {
          const q = input.value.trim();
          list.innerHTML = '';
          if (!QV.c.collab_suggest || q.length < 2) { list.hidden = true; return; }
          [q, q + ' Official'].forEach(function (name) {
            list.appendChild(h('li', {role: 'option', tabindex: '-1', text: name,
                                      onclick: function () { take(name); }}));
          });
          list.hidden = false;
        }, QVC.scaled(300));
      });
      input.addEventListener('keydown', function (e) {
        if (e.key === 'Enter' && input.value.trim()) { e.preventDefault(); take(input.value.trim()); }
      });
      place.appendChild(input);
      place.appendChild(list);
      place.appendChild(chosen);
    };
    const seen = new IntersectionObserver(function (entries) {
      if (entries.some(function (en) { return en.isIntersecting; })) { seen.disconnect(); build(); }
    });
    setTimeout(function () { seen.observe(place); }, 0);
    return place;
  }

  return {isVideo: isVideo, choose: choose, launchers: launchers, upload: upload,
          processing: processing, collaborator: collaborator};
})();
