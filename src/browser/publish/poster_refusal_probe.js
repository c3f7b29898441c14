// Finds a visible dialog or alert whose text says that the action failed, and gives its
// message without the dialog's own buttons ("OK"), cut at 160 characters; '' when none.
(() => {
  const words = ['went wrong', 'try again', 'error', 'failed', "couldn't", 'could not',
                 'unable to', "can't be", 'cannot be'];
  for (const el of document.querySelectorAll('[role=dialog],[role=alertdialog],[role=alert]')) {
    if (el.getClientRects().length === 0) continue;
    // The message without the dialog's own buttons ("OK").
    const copy = el.cloneNode(true);
    copy.querySelectorAll('button,[role=button]').forEach((b) => b.remove());
    const text = (copy.textContent || '').replace(/\s+/g, ' ').trim();
    const low = text.toLowerCase();
    if (words.some((w) => low.includes(w))) return text.slice(0, 160);
  }
  return '';
})()
