// The reel composer: Create / Edit / Share steps. "Next" stays disabled until the video
// has uploaded and processed; the Share step has the "Scheduling options" section (share
// now, schedule, save as draft) whose Schedule choice shows a date and a time field.
window.QVR = (function () {
  const h = QVC.h;
  const STEPS = ['Create', 'Edit', 'Share'];

  // The Schedule choices in the form the "reel_schedule" switch asks for.
  function choices(pick) {
    const style = QV.c.reel_schedule;
    const role = {radio: 'radiogroup', missing: 'radiogroup', tab: 'tablist'}[style] || 'group';
    const group = h('div', {role: role, 'aria-label': 'When to share'});
    const items = [['now', 'Share now'], ['schedule', 'Schedule'], ['draft', 'Save as draft']]
      .filter(function (o) { return !(style === 'missing' && o[0] === 'schedule'); });
    const els = items.map(function (o) {
      let el;
      if (style === 'button') el = h('button', {type: 'button', class: 'choice', text: o[1]});
      else if (style === 'tab') el = h('div', {role: 'tab', tabindex: '0', class: 'choice', text: o[1]});
      else if (style === 'text') el = h('span', {class: 'choice', text: o[1]});
      else el = h('div', {role: 'radio', tabindex: '0', class: 'choice', text: o[1]});
      el.addEventListener('click', function () { pick(o[0]); });
      el.dataset.value = o[0];
      group.appendChild(el);
      return el;
    });
    function mark(value) {
      const attr = {button: 'aria-pressed', tab: 'aria-selected'}[style] || 'aria-checked';
      els.forEach(function (el) { el.setAttribute(attr, el.dataset.value === value ? 'true' : 'false'); });
    }
    return {element: group, mark: mark};
  }

  // Opens the reel composer in `app`. init.file: a video already chosen (a video that
  // the post composer handed over); init.caption: its caption; init.from: the composer
  // address it was opened from.
  function open(app, init) {
    init = init || {};
    const st = {file: null, ready: false, collaborator: '', step: 0, when: 'now', busy: false};
    const s = QVX.shell(app, 'Create reel');
    const stepper = h('div', {class: 'stepper', 'aria-label': 'Steps'});
    const stepEls = STEPS.map(function (name, i) {
      const el = h('div', {role: 'button', tabindex: '0', text: name});
      el.addEventListener('click', function () { if (i < st.step) go(i); });
      stepper.appendChild(el);
      return el;
    });
    s.head.appendChild(stepper);

    // Create step.
    const status = h('div');
    const addVideo = h('button', {type: 'button', text: 'Add video'});
    addVideo.addEventListener('click', function () { QVM.choose('video/*', take); });
    const caption = h('div', {class: 'editor', contenteditable: 'true', role: 'textbox',
                              'aria-label': 'Describe your reel', 'aria-multiline': 'true',
                              'data-placeholder': 'Describe your reel so people know what it\u2019s about'});
    if (init.caption) caption.textContent = init.caption;
    const create = h('div', null,
      h('section', null, h('h2', {text: 'Video'}), addVideo, status),
      h('section', null, h('h2', {text: 'Reel details'}), caption),
      h('section', {class: 'tags'}, h('h2', {text: 'Tags'}),
        h('p', {class: 'muted', text: 'Tag products or people so viewers can find them.'})),
      QVM.collaborator(st));

    // Edit step.
    const edit = h('div', {hidden: true}, h('section', null, h('h2', {text: 'Edit'}),
      h('p', {class: 'muted', text: 'Trim, cover and sound: nothing to change on the practice site.'})));

    // Share step.
    const fields = QVS.reelFields(refresh);
    const fieldRow = h('div', {class: 'schedule-fields', hidden: true},
      h('span', {text: 'Date'}), fields.date, h('span', {text: 'Time'}), fields.time);
    const timeNote = h('p', {class: 'error'});
    const when = choices(function (value) {
      st.when = value;
      when.mark(value);
      fieldRow.hidden = value !== 'schedule';
      refresh();
    });
    when.mark('now');
    const share = h('div', {hidden: true},
      h('section', null, h('h2', {text: 'Scheduling options'}), when.element, fieldRow, timeNote),
      h('section', null, h('h2', {text: 'Audience'}), h('p', {class: 'muted', text: 'Public'})));
    s.body.append(create, edit, share);

    // Footer. The disabled copy after the live submit button imitates the hidden duplicate
    // the real composer renders.
    const back = h('button', {type: 'button', text: 'Back', onclick: function () { go(st.step - 1); }});
    const next = h('button', {type: 'button', class: 'primary', text: 'Next',
                              onclick: function () { if (!next.disabled) go(st.step + 1); }});
    const submit = h('button', {type: 'button', class: 'primary', text: 'Share', onclick: send});
    const dup = h('button', {type: 'button', class: 'dup', disabled: true, text: 'Share'});

    function label() { return {schedule: 'Schedule', draft: 'Save'}[st.when] || 'Share'; }
    function refresh() {
      next.disabled = st.step === 0 && !st.ready;
      const tooSoon = st.when === 'schedule' && !QVS.farEnough(fields.value());
      timeNote.textContent = tooSoon ? 'Choose a time at least ' + QV.c.min_lead_min + ' minutes from now.' : '';
      if (!st.busy) submit.textContent = label();
      dup.textContent = label();
      submit.disabled = st.busy || tooSoon;
    }
    function go(step) {
      st.step = Math.max(0, Math.min(2, step));
      [create, edit, share].forEach(function (p, i) { p.hidden = i !== st.step; });
      stepEls.forEach(function (el, i) {
        if (i === st.step) el.setAttribute('aria-current', 'step'); else el.removeAttribute('aria-current');
      });
      s.foot.innerHTML = '';
      if (st.step > 0) s.foot.appendChild(back);
      if (st.step < 2) s.foot.appendChild(next); else s.foot.append(submit, dup);
      s.body.scrollTop = 0;
      refresh();
      if (st.step === 2) QVX.tip('New: schedule your reels for the best time of day.');
    }
    function take(file) {
      st.file = file;
      st.ready = false;
      addVideo.hidden = true;
      status.innerHTML = '';
      QVM.upload(status, file, function () {
        QVM.processing(status, function () {
          st.ready = true;
          status.appendChild(h('span', {class: 'chip', text: file.name + ' \u2713 ready'}));
          refresh();
        });
      });
      refresh();
    }
    function send() {
      if (submit.disabled || QVX.deadPress()) return;
      if (st.when === 'draft') return QVC.dialog('Saved to drafts. Nothing was shared.');
      const at = st.when === 'schedule' ? fields.value() : null;
      st.busy = true;
      submit.textContent = at ? 'Scheduling\u2026' : 'Sharing\u2026';
      refresh();
      QVX.publish({page_id: QV.page_id, kind: 'reel', file: st.file ? st.file.name : '',
                   caption: QVX.captionOf(caption), collaborator: st.collaborator,
                   schedule: at ? QVC.stamp(at) : 'now', composer: init.from || QV.composer},
        function () {
          QVX.done(app, !QV.c.confirm_text ? null : at
            ? 'Your reel is scheduled for ' + QVS.spoken(at) + '.'
            : 'Your reel is being published. You will be notified when it is live.');
        },
        function () { st.busy = false; refresh(); });
    }

    go(0);
    setInterval(refresh, 1000);  // a chosen time can become too near while the page waits
    if (init.file) take(init.file);
    QVX.tip('New: add a collaborator to reach more people.');
  }

  return {open: open};
})();
