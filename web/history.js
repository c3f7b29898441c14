// History: the latest rows of the history file, newest first, failed ones in red and
// unconfirmed ones in amber with their reason; the files still marked unconfirmed with
// "It was posted" / "Post again"; how many rows of the file could not be read; filters by
// status, account, page, kind and day; the two buttons that put failed files back into
// their folders (the count they restored is said beside them), and a link to the folder
// holding the file. Rows are reloaded when the view is shown and when a run ends.
import { act } from './bridge.js';
import { ask } from './dialogs.js';
import { $, el, plural } from './dom.js';
import { on } from './state.js';
import * as unconfirmed from './unconfirmed.js';

export const id = 'history';
export const title = 'History';
export const topics = [];

// Rows asked of the host: enough for weeks of posting, still one quick read.
const LIMIT = 2000;
const DASH = '—';

// [row field, heading, filter control id or null]
const COLUMNS = [
  ['datetime', 'When', null],
  ['account', 'Account', 'hist-account'],
  ['page', 'Page', 'hist-page'],
  ['kind', 'Kind', 'hist-kind'],
  ['file', 'File', null],
  ['scheduled_for', 'Scheduled', null],
  ['caption', 'Caption', null],
  ['status', 'Status', 'hist-status'],
  ['reason', 'Reason', null],
];
const FILTERS = COLUMNS.filter((c) => c[2]);
const ALL = { 'hist-account': 'All accounts', 'hist-page': 'All pages', 'hist-kind': 'All kinds', 'hist-status': 'All statuses' };

const view = {
  rows: [],
  marked: [],     // the files still marked unconfirmed: {page_id, page, account, kind, file}
  loaded: false,
  loading: false,
  again: false,   // asked to reload while a load was out
  error: '',
  unreadable: 0,  // rows of the file that could not be read (left out of `rows`)
  chosen: {},     // filter control id -> chosen value ('' = all)
  day: '',        // 'YYYY-MM-DD' or '' for every day
};

let root;

const text = (v) => (v === null || v === undefined ? '' : String(v));

export function init(element) {
  root = element;
  root.append(
    el('div', { class: 'hist-head' },
      el('h2', {}, 'History'),
      el('span', { id: 'hist-count', class: 'muted hist-count' }),
      el('button', { id: 'hist-reload', class: 'mini', title: 'Read the history file again' }, 'Reload'),
      el('button', { id: 'hist-open', class: 'linkish', title: 'Open the folder that holds post_history.csv' }, 'Open history folder')),
    el('p', { id: 'hist-unreadable', class: 'tone-red hist-unreadable', role: 'status', hidden: true }),
    el('div', { class: 'hist-bar' },
      FILTERS.map(([, heading, cid]) => el('select', { id: cid, 'aria-label': heading }, el('option', { value: '' }, ALL[cid]))),
      el('input', { id: 'hist-day', type: 'date', 'aria-label': 'Day' }),
      el('button', { id: 'hist-day-clear', class: 'mini', title: 'Show every day' }, 'All days')),
    el('div', { class: 'hist-bar' },
      el('button', { id: 'hist-retry-today', title: 'Put the files that failed today back into their folders' }, 'Retry today’s failures'),
      el('button', { id: 'hist-retry-all', title: 'Put every failed file back and make posted-but-unmoved files pending again' }, 'Retry all failed'),
      el('span', { id: 'hist-retry-msg', class: 'hist-retry-msg', role: 'status' })),
    el('div', { id: 'hist-unconfirmed', class: 'hist-unconfirmed', hidden: true }),
    el('div', { class: 'dash-table hist-table' },
      el('table', { class: 'dash hist' },
        el('thead', {}, el('tr', {}, COLUMNS.map(([key, heading]) => el('th', { scope: 'col', dataset: { col: key } }, heading)))),
        el('tbody', { id: 'hist-rows' })),
      el('p', { id: 'hist-empty', class: 'muted empty', hidden: true })));

  root.addEventListener('click', onClick);
  root.addEventListener('change', onChange);
  // Shown again: read the file afresh (a run or a retry may have changed it meanwhile).
  new MutationObserver(() => { if (!root.hidden) load(); }).observe(root, { attributes: true, attributeFilter: ['hidden'] });
  // A run that ends has written its rows; a settled file has one more.
  on('runEnded', () => { if (!root.hidden) load(); });
  on('unconfirmed', () => { if (!root.hidden) load(); });
}

async function onClick(e) {
  const t = e.target.closest('button');
  if (!t) return;
  if (await unconfirmed.onClick(t)) return;
  if (t.id === 'hist-open') await act(t, 'open_logs');
  else if (t.id === 'hist-reload') await load();
  else if (t.id === 'hist-day-clear') {
    view.day = '';
    $('hist-day').value = '';
    draw();
  } else if (t.id === 'hist-retry-today' || t.id === 'hist-retry-all') {
    const today = t.id === 'hist-retry-today';
    const msg = $('hist-retry-msg');
    msg.textContent = '';
    let r = await act(t, 'retry_failed', today ? 'today' : 'all');
    if (!r.ok) return;
    let n = Number(r.count) || 0;
    // Files that went out but could not leave their folder are posted again only when asked.
    const posted = Number(r.posted) || 0;
    if (!today && posted > 0 && await ask({
      title: 'Post these again?',
      text: `${plural('file', posted)} went out already but could not leave ${posted === 1 ? 'its' : 'their'} folder. ` +
            `Retrying them posts ${posted === 1 ? 'it' : 'these ' + posted} again.`,
      buttons: [['Keep them posted', false], [`Post ${posted} again`, true, 'danger']],
    })) {
      r = await act(t, 'retry_failed', 'all+posted');
      if (!r.ok) return;
      n += Number(r.count) || 0;
    }
    msg.className = `hist-retry-msg ${n ? 'tone-green' : 'muted'}`;
    msg.textContent = n
      ? `${plural('file', n)} put back${today ? ' from today’s failures' : ''} — Play or Run once posts them again.`
      : today ? 'No failures today to put back.' : 'No failed files to put back.';
  }
}

function onChange(e) {
  const t = e.target;
  if (t.id === 'hist-day') view.day = t.value;
  else if (ALL[t.id]) view.chosen[t.id] = t.value;
  else return;
  draw();
}

// Nothing to redraw from the shared state: the rows come from the host (see init).
export function render() {}

// Reads the rows; a reload asked for meanwhile reads once more afterwards.
async function load() {
  if (view.loading) {
    view.again = true;
    return;
  }
  view.loading = true;
  do {
    view.again = false;
    const r = await act($('hist-reload'), 'history', LIMIT);
    if (r.ok) {
      view.rows = (Array.isArray(r.rows) ? r.rows : []).filter((row) => row && typeof row === 'object');
      view.unreadable = Math.max(0, Number(r.unreadable) || 0);
      view.marked = (Array.isArray(r.unconfirmed) ? r.unconfirmed : []).filter((m) => m && typeof m === 'object');
      view.error = '';
    } else {
      view.error = `The history could not be read: ${r.reason}`;
    }
    view.loaded = true;
  } while (view.again);
  view.loading = false;
  drawFilters();
  draw();
}

// Each filter offers the values the rows hold; a chosen value that left stays offered.
function drawFilters() {
  for (const [key, , cid] of FILTERS) {
    const chosen = view.chosen[cid] || '';
    const values = new Set(view.rows.map((r) => text(r[key])).filter(Boolean));
    if (chosen) values.add(chosen);
    $(cid).replaceChildren(el('option', { value: '' }, ALL[cid]),
      ...[...values].sort((a, b) => a.localeCompare(b)).map((v) => el('option', { value: v }, v)));
    $(cid).value = chosen;
  }
}

function draw() {
  const shown = view.rows.filter((r) =>
    (!view.day || text(r.datetime).startsWith(view.day)) &&
    FILTERS.every(([key, , cid]) => !view.chosen[cid] || text(r[key]) === view.chosen[cid]));
  const body = document.createDocumentFragment();
  for (const r of shown) body.append(rowNode(r));
  $('hist-rows').replaceChildren(body);
  drawMarked();
  const failed = shown.filter((r) => r.status === 'failed').length;
  // Only the files still waiting for the user's word: a settled one no longer counts.
  const unconf = shown.filter((r) => r.status === 'unconfirmed' && markOf(r)).length;
  const of = shown.length === view.rows.length ? plural('row', shown.length) : `${shown.length} of ${plural('row', view.rows.length)}`;
  $('hist-count').textContent = `${of}${failed ? ` · ${failed} failed` : ''}${unconf ? ` · ${unconf} unconfirmed` : ''}${view.rows.length >= LIMIT ? ` (the latest ${LIMIT})` : ''}`;
  const bad = $('hist-unreadable');
  bad.hidden = !view.unreadable;
  bad.textContent = view.unreadable
    ? `${plural('row', view.unreadable)} of post_history.csv could not be read (damaged text) and ${view.unreadable === 1 ? 'is' : 'are'} not shown.`
    : '';
  const empty = $('hist-empty');
  empty.textContent = view.error || (!view.loaded ? 'Loading…'
    : view.rows.length ? 'No row matches the filters.' : 'Nothing posted yet. Each post of a run is listed here.');
  empty.hidden = !view.error && view.loaded && shown.length > 0;
}

// The files still waiting for the user's word, above the rows.
function drawMarked() {
  const box = $('hist-unconfirmed');
  box.hidden = !view.marked.length;
  box.replaceChildren(...(view.marked.length ? [
    el('h3', { class: 'tone-amber' }, `Unconfirmed (${view.marked.length})`),
    el('p', { class: 'muted' }, unconfirmed.HINT),
    el('ul', { class: 'hist-unconf-list' }, view.marked.map((m) =>
      el('li', {}, el('span', { class: 'hist-unconf-name' }, `${text(m.page)} · ${text(m.kind)} · ${text(m.file)}`), unconfirmed.actions(m)))),
  ] : []));
}

const TONE = { failed: 'tone-red', unconfirmed: 'tone-amber', success: 'tone-green' };

// The mark a row's file still has, when its page, kind and file name match one.
function markOf(r) {
  return view.marked.find((m) => m.page === r.page && m.kind === r.kind && m.file === r.file) || null;
}

function rowNode(r) {
  const status = text(r.status);
  const mark = status === 'unconfirmed' ? markOf(r) : null;
  return el('tr', { class: status === 'failed' || status === 'unconfirmed' ? status : null },
    COLUMNS.map(([key]) => {
      const v = text(r[key]);
      return el('td', { dataset: { col: key }, title: key === 'caption' || key === 'reason' || key === 'file' ? v || null : null },
        key === 'status' ? [el('span', { class: TONE[status] || null }, v || DASH), mark ? unconfirmed.actions(mark) : null] : v || DASH);
    }));
}
