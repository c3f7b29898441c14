// Tells whether a press of a composer's submit button was taken by the page. Called as
// (label, 'arm') just before the click: notes the page's state and watches every change
// after it. Called as (label, 'taken') after the click: true when, since the arming, the
// address changed, a button of that label went busy, disabled or away, or a dialog, alert,
// progress bar or busy mark came or went; also when the page was replaced (the note is
// gone). A press that was not taken left all of these as they were.
(label, mode) => {
  const norm = (s) => (s || '').replace(/\s+/g, ' ').trim();
  const buttons = () => Array.from(document.querySelectorAll('button,[role=button]')).filter(
    (b) => norm(b.textContent) === label || norm(b.getAttribute('aria-label')) === label);
  const live = (b) => !b.disabled && b.getAttribute('aria-disabled') !== 'true' &&
    b.getAttribute('aria-busy') !== 'true' && b.getClientRects().length > 0;
  const state = () => {
    const all = buttons();
    const marks = document.querySelectorAll(
      '[role=dialog],[role=alertdialog],[role=alert],[role=progressbar],[aria-busy=true]');
    let shown = 0;
    marks.forEach((m) => { if (m.getClientRects().length > 0) shown += 1; });
    return [location.href, all.length, all.filter(live).length, shown].join('|');
  };
  if (mode === 'arm') {
    const old = window.__qvPress;
    if (old && old.observer) old.observer.disconnect();
    const note = {label: label, base: state(), changed: false, observer: null};
    note.observer = new MutationObserver(() => {
      if (!note.changed && state() !== note.base) note.changed = true;
    });
    note.observer.observe(document.documentElement, {subtree: true, childList: true,
                                                     attributes: true, characterData: true});
    window.__qvPress = note;
    return true;
  }
  const note = window.__qvPress;
  if (!note || note.label !== label) return true;
  return note.changed || state() !== note.base;
}
