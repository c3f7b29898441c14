// Files whose Share was pressed while the page never confirmed the post: no run posts them
// again until the user says what happened. "It was posted" settles one as a success (moved
// to _uploaded, a success row in the history); "Post again" clears the mark so the next run
// posts it. The Queue and History views both offer the two buttons; after either, both
// views reload ('unconfirmed' topic).
import { act } from './bridge.js';
import { el } from './dom.js';
import { emit } from './state.js';

export const HINT = 'Share was pressed but the page never confirmed the post. It is not posted again until you choose.';

// The two buttons for one marked file: {page_id, kind, file}.
export function actions(entry) {
  const data = { page: entry.page_id, kind: entry.kind, file: entry.file };
  return el('span', { class: 'unconf-actions' },
    el('button', { class: 'mini', dataset: { unconfirmed: 'settle', ...data }, title: 'The post is on the page: count it as posted and move the file to _uploaded' }, 'It was posted'),
    el('button', { class: 'mini', dataset: { unconfirmed: 'clear', ...data }, title: 'The post is not on the page: the next run posts this file again' }, 'Post again'));
}

// Handles a press on one of the buttons; false when the button is none of them.
export async function onClick(button) {
  const what = button.dataset.unconfirmed;
  if (what !== 'settle' && what !== 'clear') return false;
  const { page, kind, file } = button.dataset;
  const r = await act(button, what === 'settle' ? 'settle_unconfirmed' : 'clear_unconfirmed', page, kind, file);
  if (r.ok) emit('unconfirmed');
  return true;
}
