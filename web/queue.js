// The queue: what the next run would post (`preview`), for the page open in the editor, the
// pages selected in the tree or every page. Each page lists its kinds in posting order and
// each kind its files with thumbnail, caption, time (a day-by-day grouping for scheduled
// kinds) and the pre-flight verdict; pages the run passes over say why. A blocked file's
// folder opens in the file manager (`open_folder`). Each file can be held back for now
// (`queue_skip`, listed under its kind until let go) or posted before the others
// (`queue_post_next`). Files marked unconfirmed (Share pressed, no confirmation) are listed
// apart with "It was posted" / "Post again". Nothing is probed until the view is shown; it
// reloads on the Refresh button, after a row action, when the scope or the tree changes and
// when a run ends.
import { act } from './bridge.js';
import { $, el, plural } from './dom.js';
import { kindRow, on } from './state.js';
import * as unconfirmed from './unconfirmed.js';

export const id = 'queue';
export const title = 'Queue';
export const topics = ['selection', 'snapshot'];

const TONES = { blocked: 'tone-red', warning: 'tone-amber', note: 'tone-accent', ok: 'tone-green' };
const DAY = new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' });

const view = {
  scope: 'page',   // 'page' (open in the editor), 'selected', 'all'
  picked: false,   // the user chose the scope: selection changes no longer move it
  key: null,       // what the shown preview was made for
  loading: 0,      // the number of the load under way (a newer one wins)
  pages: [],
  at: '',
  error: '',
};

let root;
let lastState = null;

export function init(element) {
  root = element;
  root.append(
    el('div', { class: 'q-head' },
      el('h2', {}, 'Queue'),
      el('span', { id: 'q-at', class: 'muted q-at' }),
      el('span', { id: 'q-loading', class: 'tone-accent q-loading', role: 'status', hidden: true }, 'Checking files…')),
    el('div', { class: 'q-bar' },
      el('label', { for: 'q-scope' }, 'Show'),
      el('select', { id: 'q-scope' },
        el('option', { value: 'page' }, 'Page open in the editor'),
        el('option', { value: 'selected' }, 'Pages selected in the tree'),
        el('option', { value: 'all' }, 'All pages')),
      el('button', { id: 'q-refresh', title: 'Look at the folders again' }, 'Refresh'),
      el('span', { id: 'q-count', class: 'muted' })),
    el('div', { id: 'q-list', class: 'q-list', 'aria-live': 'polite' }));
  root.addEventListener('click', onClick);
  // A run that ended posted or marked files; the folders are looked at again (now when
  // shown, else when shown next).
  const stale = () => {
    view.key = null;
    if (!root.hidden) load(lastState, true);
  };
  on('runEnded', stale);
  on('unconfirmed', stale);
  root.addEventListener('change', (e) => {
    if (e.target.id !== 'q-scope') return;
    view.scope = e.target.value;
    view.picked = true;
    load(lastState, true);
  });
}

async function onClick(e) {
  const t = e.target.closest('button');
  if (!t) return;
  if (await unconfirmed.onClick(t)) return;
  if (t.id === 'q-refresh') load(lastState, true);
  else if (t.dataset.folder) await act(t, 'open_folder', t.dataset.folder);
  else if (t.dataset.row) {
    // The page and kind are those of the sections around the row.
    const page = t.closest('.q-page').dataset.id;
    const kind = t.closest('.q-kind').dataset.kind;
    const r = t.dataset.row === 'next' ? await act(t, 'queue_post_next', page, kind, t.dataset.file)
      : await act(t, 'queue_skip', page, kind, t.dataset.file, t.dataset.row === 'skip');
    if (r.ok) load(lastState, true);
  }
}

export function render(state) {
  lastState = state;
  if (!view.picked) view.scope = state.selection.size > 1 ? 'selected' : state.current ? 'page' : 'all';
  $('q-scope').value = view.scope;
  load(state, false);
}

// The page ids the scope names; null for every page.
function wanted(state) {
  if (view.scope === 'all') return null;
  if (view.scope === 'selected') return [...state.selection].filter((i) => state.pagesById.has(i));
  return state.current && state.pagesById.has(state.current) ? [state.current] : [];
}

async function load(state, force) {
  if (!state) return;
  const ids = wanted(state);
  const key = JSON.stringify([view.scope, ids, state.snapshot && state.snapshot.accounts]);
  if (!force && key === view.key) return;
  view.key = key;
  const n = ++view.loading;
  $('q-loading').hidden = false;
  const control = $('q-refresh');
  let pages = [];
  let at = '';
  let error = '';
  if (ids && !ids.length) {
    error = view.scope === 'page' ? 'Open a page in the tree to see what the next run posts there.'
      : 'Select pages in the tree (Ctrl-click) to see their queue.';
  } else {
    const results = await Promise.all(ids ? ids.map((i) => act(control, 'preview', i)) : [act(control, 'preview', null)]);
    for (const r of results) {
      if (!r.ok) { error = `The queue could not be worked out: ${r.reason}`; continue; }
      at = r.at || at;
      pages.push(...(r.pages || []));
    }
  }
  if (n !== view.loading) return;  // a newer load is under way
  Object.assign(view, { pages, at, error });
  $('q-loading').hidden = true;
  draw();
}

function draw() {
  $('q-at').textContent = view.at ? `As of ${view.at}` : '';
  let files = 0;
  let blocked = 0;
  const body = document.createDocumentFragment();
  for (const p of view.pages) {
    body.append(pageNode(p));
    if (p.skipped) continue;  // the run posts nothing there
    for (const k of p.kinds || []) for (const it of k.items || []) {
      files++;
      if (it.verdict === 'blocked') blocked++;
    }
  }
  if (view.error || !view.pages.length) {
    body.append(el('p', { class: 'muted empty', id: 'q-empty' }, view.error || 'No page in the run.'));
  }
  $('q-list').replaceChildren(body);
  $('q-count').textContent = view.pages.length
    ? `${plural('page', view.pages.length)} · ${plural('item', files)}${blocked ? ` · ${blocked} blocked` : ''}` : '';
}

function pageNode(p) {
  const kinds = p.kinds || [];
  return el('section', { class: p.skipped ? 'q-page q-page-skipped' : 'q-page', dataset: { id: p.page_id } },
    el('h3', { class: 'q-page-head' },
      el('span', { class: 'q-page-name' }, p.name || p.page_id),
      p.account_name ? el('span', { class: 'muted q-account' }, p.account_name) : null),
    p.skipped ? el('p', { class: 'q-skipped tone-red', role: 'note' }, `Skipped: ${p.skipped}`) : null,
    !p.skipped && !kinds.length ? el('p', { class: 'muted' }, 'Nothing to post.') : null,
    kinds.map((k) => kindNode(k, p)));
}

function kindNode(k, p) {
  const items = k.items || [];
  const marked = Array.isArray(k.unconfirmed) ? k.unconfirmed : [];
  const sched = k.mode === 'schedule';
  const head = [kindRow(k.kind).plural, sched ? 'scheduled' : 'posted now', k.count].filter(Boolean);
  return el('div', { class: 'q-kind', dataset: { kind: k.kind } },
    el('h4', { class: 'q-kind-head' }, head.join(' · '),
      k.folder ? el('span', { class: 'muted q-folder', title: k.folder }, k.folder) : null),
    k.error ? el('p', { class: 'tone-red' }, k.error) : null,
    k.drive ? el('p', { class: `q-drive ${k.drive.state === 'enough' ? 'muted' : 'tone-accent'}` }, k.drive.text) : null,
    !items.length && !k.error ? el('p', { class: 'muted' }, 'No file waits in the folder.') : null,
    sched ? byDay(items).map(([day, list]) =>
      el('div', { class: 'q-day' }, el('h5', { class: 'q-day-head' }, day), el('ol', { class: 'q-items' }, list.map(itemNode))))
      : items.length ? el('ol', { class: 'q-items' }, items.map(itemNode)) : null,
    k.left > 0 ? el('p', { class: 'muted q-left' }, `${plural('more file', k.left)} wait for later runs.`) : null,
    marked.length ? el('div', { class: 'q-unconfirmed' },
      el('p', { class: 'tone-amber' }, `Unconfirmed (${marked.length}): ${unconfirmed.HINT}`),
      el('ul', { class: 'q-items' }, marked.map((file) =>
        el('li', { class: 'q-item verdict-unconfirmed', dataset: { verdict: 'unconfirmed' } },
          el('span', { class: 'q-file', title: String(file) }, String(file)),
          el('span', { class: 'q-verdict tone-amber' }, 'unconfirmed'),
          unconfirmed.actions({ page_id: p.page_id, kind: k.kind, file: String(file) }))))) : null,
    heldNode(k.skipped_files || []));
}

// Files held back by "Skip for now": no run posts them until they are let go.
function heldNode(held) {
  if (!held.length) return null;
  return el('div', { class: 'q-held' },
    el('span', { class: 'muted' }, `Held back (${held.length}): `),
    held.map((h) => el('span', { class: 'q-held-file' }, h.file,
      el('button', { class: 'mini', dataset: { row: 'unskip', file: h.file }, title: `Let ${h.file} be posted again` }, 'Let go'))));
}

// Items grouped by the day of their slot; a blocked item (no slot) goes with the next one
// that has a slot, where it stands in the run's order.
function byDay(items) {
  const groups = [];
  let waiting = [];
  for (const it of items) {
    waiting.push(it);
    if (!it.at) continue;
    const day = dayText(it.at);
    const last = groups[groups.length - 1];
    if (last && last[0] === day) last[1].push(...waiting);
    else groups.push([day, waiting]);
    waiting = [];
  }
  if (waiting.length) {
    if (groups.length) groups[groups.length - 1][1].push(...waiting);
    else groups.push(['Not scheduled', waiting]);
  }
  return groups;
}

function dayText(stamp) {
  const [y, m, d] = stamp.slice(0, 10).split('-').map(Number);
  return Number.isFinite(y) && m && d ? DAY.format(new Date(y, m - 1, d)) : stamp.slice(0, 10);
}

function timeText(it) {
  if (!it.at) return it.verdict === 'blocked' ? 'not posted' : 'next run';
  const from = it.at.slice(11);
  const to = it.at_latest ? it.at_latest.slice(11) : '';
  const here = to && to !== from ? `${from}–${to}` : from;
  // A Page in its own time zone: its own clock first, the computer's after it.
  return it.at_page && it.at_page !== it.at ? `${it.at_page.slice(11)} Page time · ${here} here` : here;
}

function itemNode(it) {
  const verdict = String(it.verdict || 'ok');
  const why = it.reason || (it.findings || []).filter((f) => f.level === 'warning' || f.level === 'blocked')
    .map((f) => f.text).join('; ');
  const name = it.file || it.label || '';
  return el('li', { class: `q-item verdict-${verdict}`, dataset: { verdict } },
    it.thumbnail ? el('img', { class: 'q-thumb', src: fileUrl(it.thumbnail), alt: '', loading: 'lazy' })
      : el('span', { class: 'q-thumb q-nothumb', 'aria-hidden': 'true' }, it.path ? '▶' : '¶'),
    el('div', { class: 'q-main' },
      el('div', { class: 'q-line' },
        el('span', { class: 'q-file', title: it.path || name }, name),
        el('span', { class: 'q-time muted' }, timeText(it)),
        el('span', { class: `q-verdict ${TONES[verdict] || ''}` }, verdict),
        it.evergreen ? el('span', { class: 'q-evergreen tone-green', title: 'Posted before; goes again from _uploaded' }, '♻ evergreen') : null),
      it.caption ? el('div', { class: 'q-caption', title: it.caption }, it.caption) : el('div', { class: 'q-caption muted' }, 'No caption'),
      why ? el('div', { class: `q-reason ${TONES[verdict] || 'muted'}` }, why) : null),
    it.path ? el('div', { class: 'q-row-actions' },
      el('button', { class: 'mini', dataset: { row: 'next', file: name }, title: 'Post this file before the others of its kind' }, 'Post next'),
      el('button', { class: 'mini', dataset: { row: 'skip', file: name }, title: 'Leave this file out of the runs until you let it go' }, 'Skip for now'),
      el('button', { class: verdict === 'blocked' ? 'mini q-open tone-red' : 'mini q-open', dataset: { folder: it.path }, title: 'Open the folder holding this file' }, 'Show in folder'))
      : null);
}

// A file:// URL for a local path, each part percent-encoded (a drive letter kept), so that
// '#', '?' or '%' in a name cannot change what the URL points at.
export function fileUrl(path) {
  const parts = String(path).replace(/\\/g, '/').split('/');
  const enc = parts.map((s, i) => (i === 0 && /^[A-Za-z]:$/.test(s) ? s : encodeURIComponent(s))).join('/');
  return `file://${enc.startsWith('/') ? '' : '/'}${enc}`;
}
