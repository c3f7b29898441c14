// Scrolls the window and every inner scrolling panel to its end: the composer is a
// full-page panel with its own scrolling, so the window alone does not reach its footer.
(() => {
  window.scrollTo(0, document.body ? document.body.scrollHeight : 0);
  for (const el of document.querySelectorAll('*')) {
    if (el.scrollHeight - el.clientHeight > 20) el.scrollTop = el.scrollHeight;
  }
  return true;
})()
