// What the host told us, in one place: the `get_state` snapshot and what `poll` brings
// (status, running flags, progress), plus the window's own selection. Views subscribe to
// topics and redraw when one changes:
//   'snapshot'  the account tree and the settings (after get_state)
//   'status'    status line, running flags, run progress
//   'lines'     new log lines (the handler gets the list)
//   'selection' the selected pages or the page open in the editor changed
//   'analytics' the host stored new dashboard figures (poll's `analytics_dirty`)
//   'runEnded'  a posting run ended: files were posted, moved or marked (before 'status')
//   'unconfirmed' an unconfirmed file was settled or cleared
//   'showView'  the host asks for a view (the handler gets its id): a desktop notice's click
import { call } from './bridge.js';

export const POLL_MS = 330;

export const state = {
  snapshot: null,        // the last get_state result
  pagesById: new Map(),  // page id -> {page, account} of the snapshot
  status: { text: 'Idle', tone: 'muted' },
  running: false,
  an_running: false,
  an_progress: null,     // the dashboard refresh's {done, total, seconds_left} while it runs
  progress: null,        // the run's progress record from poll, when the host sends one
  selection: new Set(),  // selected page ids (for bulk actions)
  current: null,         // id of the page open in the editor
};

// The kind table that get_state brings (`kind_table`): each kind in posting order as
// {name, title, plural, one, icon, perday, media, first_comment}, and the editor's per-kind
// settings in order as {name, default, whole_number}. Views take kinds, labels and defaults
// only from here.
export const kindRows = () => (state.snapshot && state.snapshot.kind_table && state.snapshot.kind_table.kinds) || [];
export const kindSettings = () => (state.snapshot && state.snapshot.kind_table && state.snapshot.kind_table.settings) || [];
// The row of the kind named `name`, or a stand-in that shows the name itself.
export const kindRow = (name) => kindRows().find((r) => r.name === name) ||
  { name, title: name, plural: name, one: name, icon: '', perday: `${name}/day`, media: 'none', first_comment: false };

const listeners = new Map();

export function on(topic, fn) {
  if (!listeners.has(topic)) listeners.set(topic, new Set());
  listeners.get(topic).add(fn);
}

export function emit(topic, data) {
  for (const fn of listeners.get(topic) || []) {
    try {
      fn(state, data);
    } catch (e) {
      console.error(`view failed on ${topic}:`, e);
    }
  }
}

// Reloads the snapshot; pages that left the tree leave the selection too.
export async function refresh() {
  const r = await call('get_state');
  if (!r.ok) return r;
  state.snapshot = r;
  state.pagesById = new Map();
  for (const account of r.accounts || []) for (const page of account.pages || []) state.pagesById.set(page.id, { page, account });
  for (const id of [...state.selection]) if (!state.pagesById.has(id)) state.selection.delete(id);
  emit('snapshot');
  return r;
}

// Changes one page's `enabled` in the snapshot without asking the host again.
export function setPageEnabled(id, enabled) {
  const hit = state.pagesById.get(id);
  if (hit) hit.page.enabled = enabled;
}

export function select(ids, current) {
  state.selection = new Set(ids);
  if (current !== undefined) state.current = current;
  emit('selection');
}

let pollFailures = 0;

async function pollOnce() {
  const r = await call('poll');
  if (!r.ok) {
    // Said once in the log, not three times a second.
    if (pollFailures++ === 0) emit('lines', [`(poll failed: ${r.reason})`]);
    return;
  }
  pollFailures = 0;
  if (r.lines && r.lines.length) emit('lines', r.lines);
  const changed = JSON.stringify([r.status, r.running, r.an_running, r.progress, r.an_progress]) !==
    JSON.stringify([state.status, state.running, state.an_running, state.progress, state.an_progress]);
  const ended = state.running && !r.running;
  state.status = r.status || state.status;
  state.running = !!r.running;
  state.an_running = !!r.an_running;
  state.an_progress = r.an_progress || null;
  state.progress = r.progress || null;
  if (ended) emit('runEnded');
  if (changed) emit('status');
  if (r.analytics_dirty) emit('analytics');
  if (r.show_view) emit('showView', r.show_view);
  if (r.tree_dirty) await refresh();
}

// Polls about three times a second; a call is never sent before the last one answered.
export function startPolling() {
  const loop = () => pollOnce().finally(() => setTimeout(loop, POLL_MS));
  loop();
}

// Asks for a poll now (after a button), outside the loop's rhythm.
export const pollNow = pollOnce;
