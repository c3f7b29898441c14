// The calendar: what happened and what the runs will post, day by day (`calendar`), for
// every page or the page open in the editor, as a week or a month. The history's rows sit
// on their days (posted, failed, unconfirmed, and what is already scheduled on the site at
// its slot); the forecast's scheduled items on the days of their slots, drawn as planned;
// kinds that publish at once are listed under "Next run", as they go out whenever a run
// reaches their page. A day opens to its whole list. Nothing is asked of the host until the
// view is shown; a run that ends draws it afresh.
import { act } from './bridge.js';
import { $, el, plural } from './dom.js';
import { modal } from './dialogs.js';
import { emit, kindRow, on, select } from './state.js';

export const id = 'calendar';
export const title = 'Calendar';
export const topics = ['selection', 'snapshot'];

const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
const MONTH = new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' });
const DAY = new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
const MONTH_CELL_ITEMS = 3;  // items written out in a month cell; the rest is counted
const NEXT_RUN_SHOWN = 60;
const MARKS = { failed: ['failed before', 'tone-red'], unconfirmed: ['not confirmed', 'tone-amber'] };
// A history row's mark: [text, tone]; a success with a slot still ahead is "scheduled".
const DONE = {
  success: ['posted', 'tone-green'],
  scheduled: ['scheduled', 'tone-accent'],
  failed: ['failed', 'tone-red'],
  unconfirmed: ['not confirmed', 'tone-amber'],
  stopped: ['stopped', 'muted'],
};
const nowStamp = () => { const d = new Date(); return `${ymd(d)} ${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`; };
const doneOf = (it) => (it.status === 'success' && it.scheduled && it.at > nowStamp() ? 'scheduled' : it.status);

const view = { mode: 'week', scope: 'all', anchor: startOfDay(new Date()), key: null, loading: 0, data: null, error: '' };
let lastState = null;

function startOfDay(d) { return new Date(d.getFullYear(), d.getMonth(), d.getDate()); }
const addDays = (d, n) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
const ymd = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
const monday = (d) => addDays(d, -((d.getDay() + 6) % 7));
const fromYmd = (s) => { const [y, m, d] = s.split('-').map(Number); return new Date(y, m - 1, d); };

// The days shown: a week from Monday, or the whole weeks around a month.
function range() {
  if (view.mode === 'week') {
    const from = monday(view.anchor);
    return [from, addDays(from, 6)];
  }
  const first = new Date(view.anchor.getFullYear(), view.anchor.getMonth(), 1);
  const last = new Date(view.anchor.getFullYear(), view.anchor.getMonth() + 1, 0);
  return [monday(first), addDays(monday(last), 6)];
}

export function init(root) {
  root.append(
    el('div', { class: 'q-head' },
      el('h2', {}, 'Calendar'),
      el('span', { id: 'cal-title', class: 'cal-title' }),
      el('span', { id: 'cal-loading', class: 'tone-accent q-loading', role: 'status', hidden: true }, 'Checking files…')),
    el('div', { class: 'q-bar' },
      el('button', { id: 'cal-prev', 'aria-label': 'Earlier', title: 'Earlier' }, '◀'),
      el('button', { id: 'cal-today' }, 'Today'),
      el('button', { id: 'cal-next', 'aria-label': 'Later', title: 'Later' }, '▶'),
      el('select', { id: 'cal-mode', 'aria-label': 'Show' }, el('option', { value: 'week' }, 'Week'), el('option', { value: 'month' }, 'Month')),
      el('select', { id: 'cal-scope', 'aria-label': 'Pages' }, el('option', { value: 'all' }, 'All pages'), el('option', { value: 'page' }, 'Page open in the editor')),
      el('button', { id: 'cal-refresh', title: 'Look at the folders again' }, 'Refresh'),
      el('span', { id: 'cal-count', class: 'muted' })),
    el('div', { id: 'cal-body', class: 'cal-body', 'aria-live': 'polite' }));
  root.addEventListener('click', (e) => {
    const t = e.target.closest('button');
    if (!t) return;
    if (t.id === 'cal-prev' || t.id === 'cal-next') {
      const step = t.id === 'cal-next' ? 1 : -1;
      view.anchor = view.mode === 'week' ? addDays(view.anchor, 7 * step)
        : new Date(view.anchor.getFullYear(), view.anchor.getMonth() + step, 1);
      load(true);
    } else if (t.id === 'cal-today') {
      view.anchor = startOfDay(new Date());
      load(true);
    } else if (t.id === 'cal-refresh') {
      load(true);
    } else if (t.dataset.page) {
      select([t.dataset.page], t.dataset.page);
      emit('open', t.dataset.page);
    }
  });
  // A day opens to its whole list ("+N more", or the day's head).
  root.addEventListener('click', (e) => {
    const t = e.target.closest('[data-open-day]');
    if (t) openDay(t.dataset.openDay);
  });
  // A run that ends has written its rows and used its files.
  on('runEnded', () => { if (!root.hidden) load(true); else view.key = null; });
  root.addEventListener('change', (e) => {
    if (e.target.id === 'cal-mode') view.mode = e.target.value;
    else if (e.target.id === 'cal-scope') view.scope = e.target.value;
    else return;
    load(true);
  });
}

export function render(state) {
  lastState = state;
  load(false);
}

async function load(force) {
  const state = lastState;
  if (!state) return;
  const [from, to] = range();
  const page = view.scope === 'page' ? state.current : null;
  const key = JSON.stringify([ymd(from), ymd(to), view.scope, page, state.snapshot && state.snapshot.accounts]);
  if (!force && key === view.key) return;
  view.key = key;
  const n = ++view.loading;
  $('cal-loading').hidden = false;
  let data = null;
  let error = '';
  if (view.scope === 'page' && !page) {
    error = 'Open a page in the tree to see its calendar.';
  } else {
    const r = await act($('cal-refresh'), 'calendar', ymd(from), ymd(to), page);
    if (r.ok) data = r;
    else error = `The calendar could not be worked out: ${r.reason}`;
  }
  if (n !== view.loading) return;  // a newer load is under way
  Object.assign(view, { data, error });
  $('cal-loading').hidden = true;
  draw();
}

// The page id of a history row (rows name their page and account).
function pageIdOf(it) {
  if (it.page_id) return it.page_id;
  for (const [id, { page, account }] of (lastState && lastState.pagesById) || [])
    if (page.name === it.page && (!it.account_name || account.name === it.account_name)) return id;
  return '';
}

function itemNode(it, compact) {
  const done = it.history ? doneOf(it) : null;
  const mark = done ? DONE[done] : MARKS[it.last_status];
  // The Page's own time (its day is the Page's); the computer's beside it when it differs.
  const time = it.at_page ? it.at_page.slice(11) : it.at ? it.at.slice(11) : '';
  const here = it.timezone && it.at && it.at_page && it.at !== it.at_page ? it.at.slice(11) : '';
  const cls = ['cal-item', it.history ? `done done-${done}` : `planned verdict-${it.verdict || 'ok'}`,
    !it.history && mark ? `status-${it.last_status}` : ''].join(' ');
  const tip = [it.account_name ? `${it.page} (${it.account_name})` : it.page, it.file || it.label, it.caption, it.reason,
    mark && mark[0], it.history ? null : 'planned by the next runs'].filter(Boolean).join('\n');
  const page = pageIdOf(it);
  return el('li', { class: cls, dataset: { kind: it.kind, page, status: done || 'planned' } },
    el('button', { class: 'cal-open', dataset: { page }, title: tip, disabled: !page },
      time ? el('span', { class: 'cal-time' }, time) : null,
      here ? el('span', { class: 'cal-zone muted', title: `${it.timezone} ${time} is ${it.at} on this computer` }, `${it.timezone.split('/').pop().replace(/_/g, ' ')} · ${here} here`) : null,
      el('span', { class: 'cal-kind', 'aria-label': it.kind }, it.kind === 'page' ? '⛔' : kindRow(it.kind).icon || it.kind),
      el('span', { class: 'cal-page' }, it.page || it.page_id),
      compact || !it.account_name ? null : el('span', { class: 'cal-account muted' }, it.account_name),
      compact ? null : el('span', { class: 'cal-file muted' }, it.file || it.label || ''),
      it.verdict === 'blocked' ? el('span', { class: 'cal-mark tone-red' }, 'blocked') : null,
      mark ? el('span', { class: `cal-mark ${mark[1]}` }, mark[0]) : null,
      it.evergreen ? el('span', { class: 'cal-mark tone-green' }, 'evergreen') : null,
      !compact && it.history && it.reason ? el('span', { class: 'cal-reason muted' }, it.reason) : null));
}

// The whole list of one day, in a dialog.
function openDay(date) {
  const day = view.data && view.data.days.find((d) => d.date === date);
  if (!day) return;
  const items = day.items || [];
  const counts = {};
  for (const it of items) { const k = it.history ? doneOf(it) : 'planned'; counts[k] = (counts[k] || 0) + 1; }
  const dlg = modal(
    el('h3', {}, DAY.format(fromYmd(date))),
    el('p', { class: 'muted', id: 'cal-day-summary' }, Object.entries(counts).map(([k, n]) => `${n} ${k === 'success' ? 'posted' : k}`).join(' · ') || 'Nothing on this day.'),
    el('ol', { class: 'cal-items cal-day-list', id: 'cal-day-list' }, items.map((it) => itemNode(it, false))),
    el('div', { class: 'dialog-buttons' }, el('button', { type: 'button', class: 'primary', onclick: () => dlg.close() }, 'Close')));
  dlg.id = 'cal-day-dialog';
  dlg.classList.add('wide');
  dlg.addEventListener('click', (e) => {
    const t = e.target.closest('button.cal-open');
    if (t && t.dataset.page) {
      dlg.close();
      select([t.dataset.page], t.dataset.page);
      emit('open', t.dataset.page);
    }
  });
}

function dayNode(day, compact, inMonth) {
  const date = fromYmd(day.date);
  const items = day.items || [];
  const shown = compact ? items.slice(0, MONTH_CELL_ITEMS) : items;
  const today = day.date === ymd(new Date());
  return el('section', { class: `cal-day${today ? ' today' : ''}${inMonth === false ? ' outside' : ''}`, dataset: { date: day.date } },
    el('h3', { class: 'cal-day-head' },
      el('button', { class: 'cal-day-open', dataset: { openDay: day.date }, title: 'Show the whole day', disabled: !items.length },
        compact ? String(date.getDate()) : DAY.format(date),
        items.length ? el('span', { class: 'muted cal-n' }, ` · ${items.length}`) : null)),
    shown.length ? el('ol', { class: 'cal-items' }, shown.map((it) => itemNode(it, compact))) : null,
    compact && items.length > shown.length
      ? el('button', { class: 'mini cal-more', dataset: { openDay: day.date }, title: 'Show the whole day' }, `+${items.length - shown.length} more`) : null);
}

function draw() {
  const body = $('cal-body');
  const [from] = range();
  $('cal-title').textContent = view.mode === 'month' ? MONTH.format(view.anchor)
    : `${DAY.format(from)} – ${DAY.format(addDays(from, 6))}`;
  if (!view.data) {
    $('cal-count').textContent = '';
    body.replaceChildren(el('p', { class: 'muted empty', id: 'cal-empty' }, view.error || 'Nothing to show.'));
    return;
  }
  const d = view.data;
  const all = d.days.flatMap((day) => day.items);
  const planned = all.filter((it) => !it.history).length;
  const done = {};
  for (const it of all.filter((x) => x.history)) done[doneOf(it)] = (done[doneOf(it)] || 0) + 1;
  const doneText = Object.entries(done).map(([k, n]) => ` · ${n} ${DONE[k] ? DONE[k][0] : k}`).join('');
  $('cal-count').textContent = `${plural('planned post', planned)}${doneText} · ${d.next_run.length} next run${d.later ? ` · ${d.later} later` : ''}`;
  const month = view.anchor.getMonth();
  const grid = el('div', { class: `cal-grid cal-${view.mode}`, role: 'grid', id: 'cal-grid' },
    WEEKDAYS.map((w) => el('div', { class: 'cal-weekday muted', role: 'columnheader' }, w)),
    d.days.map((day) => dayNode(day, view.mode === 'month', view.mode === 'month' ? fromYmd(day.date).getMonth() === month : undefined)));
  const next = d.next_run;
  const nextBox = el('section', { class: 'cal-next', id: 'cal-next-run' },
    el('h3', {}, `Next run · ${plural('item', next.length)}`, el('span', { class: 'muted cal-hint' }, ' posted at once when a run (Play or Run once) reaches the page')),
    next.length ? el('ol', { class: 'cal-items cal-next-items' }, next.slice(0, NEXT_RUN_SHOWN).map((it) => itemNode(it, false)))
      : el('p', { class: 'muted' }, 'Nothing is posted at once.'),
    next.length > NEXT_RUN_SHOWN ? el('p', { class: 'muted' }, `and ${next.length - NEXT_RUN_SHOWN} more`) : null);
  const held = d.held || [];
  const heldBox = held.length ? el('p', { class: 'muted cal-held', id: 'cal-held' },
    `Held back until you act (${held.length}): `,
    held.slice(0, 8).map((h) => `${h.page || h.page_id} ${h.file} (${h.why === 'unconfirmed' ? 'not confirmed — see the Queue' : 'skipped for now'})`).join('; '),
    held.length > 8 ? ` and ${held.length - 8} more` : '') : null;
  const skipped = d.skipped.length ? el('p', { class: 'tone-red cal-skipped' },
    `${plural('page', d.skipped.length)} passed over: `, d.skipped.slice(0, 5).map((s) => `${s.page || s.page_id} (${s.reason})`).join('; '),
    d.skipped.length > 5 ? ` and ${d.skipped.length - 5} more` : '') : null;
  body.replaceChildren(...[skipped, grid, nextBox, heldBox].filter(Boolean));
}
