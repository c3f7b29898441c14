// Scrolls the window and every scrollable element to its end, so that both a list that
// loads on window scroll and one inside its own scroller ask for their next rows.
(() => {
  window.scrollTo(0, document.body ? document.body.scrollHeight : 0);
  for (const el of document.querySelectorAll('*')) {
    if (el.scrollHeight - el.clientHeight > 40) el.scrollTop = el.scrollHeight;
  }
})()
