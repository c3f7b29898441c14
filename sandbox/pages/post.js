// The post composer (photos, videos, text) and the story composer.
window.QVP = (function () {
  const h = QVC.h;

  // The schedule control in the wording the "schedule_label" switch names, with the
  // date and time fields it reveals. `changed(open)` runs when it opens or closes.
  function scheduling(fields, changed) {
    const sec = h('section', null, h('h2', {text: 'Scheduling options'}));
    const wording = QV.c.schedule_label;
    fields.element.hidden = true;
    let isOpen = false;
    function set(open) {
      isOpen = open;
      fields.element.hidden = !open;
      changed(open);
    }
    if (wording === 'none') {
      sec.appendChild(h('p', {class: 'muted', text: 'This Page can only post right away.'}));
      return {element: sec, open: function () { return false; }};
    }
    if (wording === 'Schedule') {
      sec.append(h('button', {type: 'button', text: 'Schedule', onclick: function () { set(true); }}),
                 h('a', {href: '#', class: 'muted', text: ' Post right away instead',
                         onclick: function (e) { e.preventDefault(); set(false); }}));
    } else if (wording === 'Later') {
      const now = h('div', {role: 'radio', tabindex: '0', class: 'choice', 'aria-checked': 'true', text: 'Now'});
      const later = h('div', {role: 'radio', tabindex: '0', class: 'choice', 'aria-checked': 'false', text: 'Later'});
      now.addEventListener('click', function () { now.setAttribute('aria-checked', 'true'); later.setAttribute('aria-checked', 'false'); set(false); });
      later.addEventListener('click', function () { later.setAttribute('aria-checked', 'true'); now.setAttribute('aria-checked', 'false'); set(true); });
      sec.appendChild(h('div', {role: 'radiogroup', 'aria-label': 'When to post'}, now, later));
    } else {
      const sw = h('div', {class: 'toggle', role: 'switch', tabindex: '0', 'aria-checked': 'false'},
                   h('span', {class: 'knob'}), h('span', {text: wording}));
      sw.addEventListener('click', function () {
        sw.setAttribute('aria-checked', isOpen ? 'false' : 'true');
        set(!isOpen);
      });
      sec.appendChild(sw);
    }
    sec.appendChild(fields.element);
    return {element: sec, open: function () { return isOpen; }};
  }

  // The post composer. A video can open in the reel composer instead ("video_as_reel").
  function openPost(app) {
    const st = {file: null, ready: false, uploading: false, collaborator: '', busy: false};
    const s = QVX.shell(app, 'Create post');
    s.head.appendChild(h('span', {class: 'muted', text: 'Posting to ' + QV.page_name}));
    const status = h('div');
    const editor = h('div', {class: 'editor', contenteditable: 'true', role: 'textbox',
                             'aria-label': 'Text', 'aria-multiline': 'true',
                             'data-placeholder': 'Write something\u2026'});
    const fields = QVS.postFields(refresh);
    const timeNote = h('p', {class: 'error'});
    const sched = scheduling(fields, refresh);
    sched.element.appendChild(timeNote);
    s.body.append(
      h('section', null, h('h2', {text: 'Photo/video'}), QVM.launchers(take), status),
      h('section', null, h('h2', {text: 'Text'}), editor),
      h('section', null, h('h2', {text: 'Tags'}), h('p', {class: 'muted', text: 'Tag people or products.'})),
      QVM.collaborator(st),
      sched.element);

    // The disabled copy before the live button imitates the duplicate the real composer
    // renders next to it.
    const later = h('button', {type: 'button', text: 'Finish later',
      onclick: function () { QVC.dialog('Draft kept. Nothing was posted.'); }});
    const dup = h('button', {type: 'button', class: 'dup', disabled: true, text: 'Publish'});
    const live = h('button', {type: 'button', class: 'primary', text: 'Publish', onclick: send});
    s.foot.append(later, dup, live);
    editor.addEventListener('input', refresh);

    function refresh() {
      const label = sched.open() ? 'Schedule' : 'Publish';
      live.textContent = label;
      dup.textContent = label;
      const content = st.file ? st.ready : editor.innerText.trim() !== '';
      const tooSoon = sched.open() && !QVS.farEnough(fields.value());
      timeNote.textContent = tooSoon ? 'Choose a time at least ' + QV.c.min_lead_min + ' minutes from now.' : '';
      live.disabled = st.busy || st.uploading || !content || tooSoon;
    }
    function take(file) {
      const video = QVM.isVideo(file);
      if (video && QV.c.video_as_reel)
        return QVR.open(app, {file: file, caption: QVX.captionOf(editor), from: 'composer'});
      st.file = file;
      st.ready = false;
      st.uploading = true;
      status.innerHTML = '';
      refresh();
      QVM.upload(status, file, function () {
        st.uploading = false;
        const ready = function () {
          st.ready = true;
          status.appendChild(h('span', {class: 'chip', text: file.name + ' \u2713'}));
          refresh();
        };
        if (video) QVM.processing(status, ready); else ready();
      });
    }
    function send() {
      if (live.disabled || QVX.deadPress()) return;
      const at = sched.open() ? fields.value() : null;
      st.busy = true;
      refresh();
      const kind = st.file ? (QVM.isVideo(st.file) ? 'video' : 'image') : 'text';
      QVX.publish({page_id: QV.page_id, kind: kind, file: st.file ? st.file.name : '',
                   caption: QVX.captionOf(editor), collaborator: st.collaborator,
                   schedule: at ? QVC.stamp(at) : 'now', composer: QV.composer},
        function () {
          QVX.done(app, !QV.c.confirm_text ? null : at
            ? 'You scheduled a post for ' + QVS.spoken(at) + '.'
            : 'Your post has been published.');
        },
        function () { st.busy = false; refresh(); });
    }
    refresh();
    setInterval(refresh, 1000);  // a chosen time can become too near while the page waits
    QVX.tip('New: schedule posts for the times your audience is online.');
  }

  // The story composer: one photo or video, then "Share". Stories are shared at once.
  function openStory(app) {
    const st = {file: null, ready: false, busy: false};
    const s = QVX.shell(app, 'Create story');
    const status = h('div');
    s.body.append(
      h('section', null, h('h2', {text: 'Story media'}), QVM.launchers(take), status),
      h('section', null, h('h2', {text: 'Preview'}), h('p', {class: 'muted', text: 'Stories are visible for 24 hours.'})));
    const dup = h('button', {type: 'button', class: 'dup', disabled: true, text: 'Share'});
    const live = h('button', {type: 'button', class: 'primary', text: 'Share', onclick: send});
    s.foot.append(dup, live);
    function refresh() { live.disabled = st.busy || !st.ready; }
    function take(file) {
      st.file = file;
      st.ready = false;
      status.innerHTML = '';
      refresh();
      QVM.upload(status, file, function () {
        const ready = function () {
          st.ready = true;
          status.appendChild(h('span', {class: 'chip', text: file.name + ' \u2713'}));
          refresh();
        };
        if (QVM.isVideo(file)) QVM.processing(status, ready); else ready();
      });
    }
    function send() {
      if (live.disabled || QVX.deadPress()) return;
      st.busy = true;
      refresh();
      QVX.publish({page_id: QV.page_id, kind: 'story', file: st.file.name, caption: '',
                   collaborator: '', schedule: 'now', composer: QV.composer},
        function () { QVX.done(app, QV.c.confirm_text ? 'Your story was shared. It stays up for 24 hours.' : null); },
        function () { st.busy = false; refresh(); });
    }
    refresh();
    QVX.tip('New: add music to your stories.');
  }

  return {openPost: openPost, openStory: openStory};
})();
