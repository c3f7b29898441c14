// The dashboard: one row per page with its figures and monetization state as the last
// refresh stored them, sortable by any column (a second click reverses), filtered by account
// and by page name as one types, with totals of the rows shown, the refresh buttons and the
// automatic-refresh switch. Which columns show is the user's choice (Columns ▾), kept in the
// window's storage; the default set fits a 1360 px window without scrolling sideways.
// Every count, totals too, is written by fmtCount and every amount by fmtMoney.
// Rows are reloaded (`get_analytics`) when the host says the figures changed; the table is
// drawn in one pass into a fragment, and only when its rows, columns, sort or filter changed.
import { act } from './bridge.js';
import { $, el, plural } from './dom.js';
import { on, pollNow } from './state.js';

export const id = 'dashboard';
export const title = 'Dashboard';
export const topics = ['analytics', 'status', 'selection', 'snapshot'];

const DASH = '—';
const SVG = 'http://www.w3.org/2000/svg';
const collate = new Intl.Collator(undefined, { numeric: true }).compare;

// [key, heading, kind, shown by default]: kind says how the column sorts and how its cell
// is drawn ('figure' a count, 'money' an amount). The lists of tools are wide, and
// "Restricted" says again what Monetization says, so they start hidden.
const COLUMNS = [
  ['name', 'Page', 'text', true],
  ['account', 'Account', 'text', true],
  ['followers', 'Followers', 'figure', true],
  ['reach', 'Reach', 'figure', true],
  ['views', 'Views', 'figure', true],
  ['net_follows', 'Net follows', 'figure', true],
  ['history', 'Trend', 'chart', true],
  ['mon_status', 'Monetization', 'text', true],
  ['mon_restricted', 'Restricted', 'flag', false],
  ['mon_available', 'Can set up', 'list', false],
  ['mon_approved', 'Approved tools', 'list', false],
  ['mon_earn_28d', 'Earnings 28 days', 'money', true],
  ['mon_earn_month', 'This month', 'money', true],
];
const COLUMNS_STORE = 'quintvale.dashboard.columns';
const DEFAULT_COLUMNS = COLUMNS.filter((c) => c[3]).map(([key]) => key);

// Business Suite's short form of a count, for every count of the dashboard (Business Suite
// gives most figures only so): 999 -> "999", 1234 -> "1.2K", 999999 -> "1.0M", 1500000 -> "1.5M".
const UNITS = [[1e3, 'K'], [1e6, 'M'], [1e9, 'B']];
export function fmtCount(n) {
  const a = Math.abs(n);
  const sign = n < 0 ? '-' : '';
  if (Math.round(a) < 1000) return `${sign}${Math.round(a)}`;
  for (const [size, suffix] of UNITS) {
    const v = (a / size).toFixed(1);
    if (Number(v) < 1000 || suffix === 'B') return `${sign}${v}${suffix}`;
  }
  return `${sign}${a}`;
}

// An amount in dollars: cents below $1,000, the count's short form above ("$1.1K").
export function fmtMoney(n) {
  const a = Math.abs(n);
  return `${n < 0 ? '-' : ''}$${a < 1000 ? a.toFixed(2) : fmtCount(a)}`;
}

// A figure as shown: a count (number or text) in the short form, an amount ("$…") as
// fmtMoney writes it, a text that holds no number as it is, and a dash for a figure never
// read (never 0). `signed` puts "+" before a rise.
export function figureText(v, { signed = false } = {}) {
  if (v === null || v === undefined || v === '') return DASH;
  const n = figureValue(v);
  if (n === null) return typeof v === 'number' ? DASH : String(v);
  const money = typeof v === 'string' && /^\s*[+-]?\s*\$/.test(v);
  return (signed && n > 0 ? '+' : '') + (money ? fmtMoney(n) : fmtCount(n));
}

const SUFFIX = { K: 1e3, M: 1e6, B: 1e9 };

// The number behind a figure ("1.2K", "$125.47", "+35", 1234), or null when there is none.
export function figureValue(v) {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v !== 'string') return null;
  const m = /^\s*([+-])?\s*\$?\s*(\d[\d,]*(?:\.\d+)?)\s*([KMB])?/i.exec(v);
  if (!m) return null;
  const n = parseFloat(m[2].replace(/,/g, '')) * (m[3] ? SUFFIX[m[3].toUpperCase()] : 1);
  return m[1] === '-' ? -n : n;
}

const when = (sec) => (sec ? new Date(sec * 1000).toLocaleString() : 'never');
const DAY = new Intl.DateTimeFormat(undefined, { dateStyle: 'short' });
const day = (sec) => (sec ? DAY.format(new Date(sec * 1000)) : '?');

// Was anything of the page's monetization ever read? (A row without it says restricted false.)
const monKnown = (r) => r.mon_status != null || r.mon_available.length > 0 || r.mon_approved.length > 0 ||
  r.mon_cant_earn.length > 0 || r.mon_earn_28d != null || r.mon_earn_month != null;

// A row from the host with the lists made safe and the sort keys worked out once.
function prepare(r) {
  const row = { ...r };
  for (const k of ['mon_available', 'mon_approved', 'mon_cant_earn']) row[k] = Array.isArray(r[k]) ? r[k].map(String) : [];
  row.history = Array.isArray(r.history) ? r.history : [];
  row.name = String(r.name ?? r.page_id ?? '');
  row.account = String(r.account ?? '');
  row.known = monKnown(row);
  row.keys = {};
  for (const [key, , kind] of COLUMNS) {
    if (kind === 'figure' || kind === 'money') row.keys[key] = figureValue(r[key]);
    else if (kind === 'text') row.keys[key] = row[key] == null || row[key] === '' ? null : String(row[key]).toLowerCase();
    else if (kind === 'flag') row.keys[key] = row.known ? (r[key] ? 1 : 0) : null;
    else if (kind === 'list') row.keys[key] = row[key].length ? row[key].join(', ').toLowerCase() : null;
    else row.keys[key] = row.history.length;
  }
  row.find = row.name.toLowerCase();
  return row;
}

const view = {
  rows: [],
  updated: 0,
  monUpdated: 0,
  loaded: false,
  stale: true,     // the host's figures changed since the last load
  loading: false,  // a get_analytics call is out
  sort: null,      // [column key, 1 ascending | -1 descending]
  account: '',     // '' = every account
  filter: '',
  columns: readColumns(),  // the keys of the columns shown, in table order
  drawn: null,     // what the table shows now (rows, columns, sort, filter), to skip needless redraws
  error: '',
};

// The columns kept from an earlier session (unknown keys dropped; the page's name always
// shows), or the default set.
function readColumns() {
  try {
    const v = JSON.parse(localStorage.getItem(COLUMNS_STORE) || 'null');
    if (Array.isArray(v)) return COLUMNS.map(([key]) => key).filter((key) => key === 'name' || v.includes(key));
  } catch {
    // Unreadable or no storage: the default set.
  }
  return DEFAULT_COLUMNS;
}

function setColumns(keys) {
  view.columns = COLUMNS.map(([key]) => key).filter((key) => key === 'name' || keys.includes(key));
  if (view.sort && !view.columns.includes(view.sort[0])) view.sort = null;
  try {
    localStorage.setItem(COLUMNS_STORE, JSON.stringify(view.columns));
  } catch {
    // Without storage the choice still holds until the window closes.
  }
  drawChooser();
  drawTable();
}

const shownColumns = () => COLUMNS.filter(([key]) => view.columns.includes(key));

let root;
let lastState = { selection: new Set(), snapshot: null, an_running: false };

export function init(element) {
  root = element;
  on('analytics', () => { view.stale = true; });
  // A run that ended may have changed what the pages show; 'status' follows and redraws.
  on('runEnded', () => { view.stale = true; });
  root.append(
    el('div', { class: 'dash-head' },
      el('h2', {}, 'Dashboard'),
      el('span', { id: 'dash-updated', class: 'muted dash-updated' }),
      el('span', { id: 'dash-running', class: 'tone-accent dash-running', role: 'status', hidden: true }, 'Refreshing…')),
    el('div', { class: 'dash-bar' },
      el('button', { id: 'dash-refresh', class: 'primary', title: 'Read the figures and monetization of every page' }, 'Refresh all pages'),
      el('button', { id: 'dash-refresh-sel', title: 'Read only the pages selected in the tree (Ctrl-click to select)' }, 'Refresh selected'),
      el('button', { id: 'dash-refresh-mon', title: 'Read the monetization state of every page (the figures come with it)' }, 'Refresh monetization'),
      el('span', { class: 'dash-auto' },
        el('input', { type: 'checkbox', id: 'dash-auto' }),
        el('label', { for: 'dash-auto' }, 'Auto-refresh every'),
        el('input', { type: 'number', id: 'dash-auto-hours', min: 1, max: 168, step: 1, 'aria-label': 'Hours between automatic refreshes' }),
        el('span', {}, 'h'))),
    el('div', { class: 'dash-bar' },
      el('select', { id: 'dash-account', 'aria-label': 'Account' }, el('option', { value: '' }, 'All accounts')),
      el('input', { id: 'dash-filter', type: 'search', placeholder: 'Filter pages by name', 'aria-label': 'Filter pages by name' }),
      el('span', { id: 'dash-count', class: 'muted' }),
      el('details', { id: 'dash-cols', class: 'menu dash-cols' },
        el('summary', { class: 'mini', title: 'Choose the columns of the table' }, 'Columns ▾'),
        el('div', { class: 'menu-items', role: 'group', 'aria-label': 'Columns shown' },
          COLUMNS.map(([key, heading]) => el('label', { class: 'dash-col-choice' },
            el('input', { type: 'checkbox', dataset: { column: key }, disabled: key === 'name' }), heading)),
          el('span', { class: 'dash-col-sets' },
            el('button', { id: 'dash-cols-default', class: 'mini', type: 'button' }, 'Default'),
            el('button', { id: 'dash-cols-all', class: 'mini', type: 'button' }, 'All'))))),
    el('div', { class: 'dash-table' },
      el('table', { class: 'dash' },
        el('thead', {}, el('tr', { id: 'dash-heads' })),
        el('tbody', { id: 'dash-rows' }),
        el('tfoot', {}, el('tr', { id: 'dash-totals' }))),
      el('p', { id: 'dash-empty', class: 'muted empty', hidden: true })));
  drawChooser();

  root.addEventListener('click', onClick);
  root.addEventListener('change', onChange);
  $('dash-filter').addEventListener('input', (e) => {
    view.filter = e.target.value.trim().toLowerCase();
    drawTable();
  });
  // The column menu closes on Escape (back to its button) and on a click elsewhere.
  const menu = $('dash-cols');
  menu.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !menu.open) return;
    e.stopPropagation();
    menu.open = false;
    menu.querySelector('summary').focus();
  });
  document.addEventListener('click', (e) => { if (menu.open && !menu.contains(e.target)) menu.open = false; });
}

function drawChooser() {
  for (const box of root.querySelectorAll('#dash-cols input[data-column]')) box.checked = view.columns.includes(box.dataset.column);
}

async function onClick(e) {
  const t = e.target.closest('button');
  if (!t) return;
  if (t.id === 'dash-cols-default' || t.id === 'dash-cols-all') {
    setColumns(t.id === 'dash-cols-all' ? COLUMNS.map(([key]) => key) : DEFAULT_COLUMNS);
    return;
  }
  if (t.dataset.sort) {
    const key = t.dataset.sort;
    view.sort = view.sort && view.sort[0] === key ? [key, -view.sort[1]] : [key, 1];
    drawTable();
    return;
  }
  let r = null;
  if (t.id === 'dash-refresh') r = await act(t, 'refresh_analytics');
  else if (t.id === 'dash-refresh-mon') r = await act(t, 'refresh_monetization');
  else if (t.id === 'dash-refresh-sel') r = await act(t, 'refresh_analytics', [...lastState.selection]);
  if (r && r.ok) await pollNow();  // shows the running refresh at once
}

async function onChange(e) {
  const t = e.target;
  if (t.dataset.column) {
    setColumns(t.checked ? [...view.columns, t.dataset.column] : view.columns.filter((k) => k !== t.dataset.column));
    return;
  }
  if (t.id === 'dash-account') {
    view.account = t.value;
    drawTable();
    return;
  }
  if (t.id !== 'dash-auto' && t.id !== 'dash-auto-hours') return;
  const r = await act(t, 'set_auto_analytics', $('dash-auto').checked, $('dash-auto-hours').value);
  const s = lastState.snapshot;
  if (r.ok && s) {
    s.auto_analytics = r.auto_analytics;
    s.auto_analytics_hours = r.auto_analytics_hours;
  }
  drawAuto(lastState, true);
}

export function render(state) {
  lastState = state;
  if (view.stale && !view.loading) load();
  const busy = !!state.an_running;
  $('dash-running').hidden = !busy;
  $('dash-running').textContent = busy ? runningText(state.an_progress) : '';
  for (const b of ['dash-refresh', 'dash-refresh-mon']) $(b).disabled = busy;
  const n = state.selection.size;
  const sel = $('dash-refresh-sel');
  sel.disabled = busy || n === 0;
  sel.textContent = n ? `Refresh ${plural('selected page', n)}` : 'Refresh selected';
  drawAuto(state, false);
  drawTable();
  drawUpdated(busy);
}

// "about 3 min left" from the seconds the host guesses.
export function leftText(seconds) {
  if (seconds === null || seconds === undefined) return 'working out how long it takes';
  if (seconds < 60) return 'less than a minute left';
  const min = Math.round(seconds / 60);
  if (min < 90) return `about ${min} min left`;
  return `about ${Math.floor(min / 60)} h ${min % 60} min left`;
}

// The running refresh: pages read of the pages asked and the time it still takes.
export function runningText(p) {
  if (!p || !p.total) return 'Refreshing…';
  return `Refreshing… ${p.done} of ${plural('page', p.total)} · ${leftText(p.seconds_left)}`;
}

// When the stored figures were read; while a refresh reads them for the first time, that
// it does (never "never" while the rows fill in).
function drawUpdated(busy) {
  const at = (sec) => (sec || !busy ? when(sec) : 'being read now');
  $('dash-updated').textContent = `Figures: ${at(view.updated)} · Monetization: ${at(view.monUpdated)}`;
}

// The switch and its hours as stored (a box being typed in is left alone).
function drawAuto(state, force) {
  const s = state.snapshot;
  if (!s) return;
  $('dash-auto').checked = !!s.auto_analytics;
  const hours = $('dash-auto-hours');
  if (force || document.activeElement !== hours) hours.value = s.auto_analytics_hours ?? 24;
}

// Reloads the rows; a change reported meanwhile loads once more afterwards.
async function load() {
  view.loading = true;
  while (view.stale) {
    view.stale = false;
    const r = await act($('dash-refresh'), 'get_analytics');
    if (r.ok) {
      view.rows = (r.pages || []).map(prepare);
      view.updated = r.updated || 0;
      view.monUpdated = r.mon_updated || 0;
      view.error = '';
    } else {
      view.error = `The figures could not be loaded: ${r.reason}`;
    }
    view.loaded = true;
    view.drawn = null;
  }
  view.loading = false;
  drawAccounts();
  drawTable();
  drawUpdated(!!lastState.an_running);
}

function drawAccounts() {
  const select = $('dash-account');
  const names = [...new Set(view.rows.map((r) => r.account).filter(Boolean))].sort((a, b) => a.localeCompare(b));
  if (view.account && !names.includes(view.account)) view.account = '';
  select.replaceChildren(el('option', { value: '' }, 'All accounts'), ...names.map((n) => el('option', { value: n }, n)));
  select.value = view.account;
}

// Missing values sort last whichever way; a second click reverses the whole order (ties too).
function sorted(rows) {
  if (!view.sort) return rows;
  const [key, dir] = view.sort;
  return rows.map((r, i) => [r, i]).sort(([a, i], [b, j]) => {
    const x = a.keys[key];
    const y = b.keys[key];
    if (x === null || y === null) return x === y ? i - j : x === null ? 1 : -1;
    const c = typeof x === 'string' ? collate(x, y) : x - y;
    return (c || i - j) * dir;
  }).map(([r]) => r);
}

function drawTable() {
  const key = [view.rows, view.columns.join(), view.sort && view.sort.join(), view.account, view.filter, view.error];
  if (view.drawn && key.every((k, i) => k === view.drawn[i])) return;
  view.drawn = key;
  const columns = shownColumns();
  drawHeads(columns);
  const shown = sorted(view.rows.filter((r) =>
    (!view.account || r.account === view.account) && (!view.filter || r.find.includes(view.filter))));
  const body = document.createDocumentFragment();
  for (const r of shown) body.append(rowNode(r, columns));
  $('dash-rows').replaceChildren(body);
  $('dash-totals').replaceChildren(...totalCells(shown, columns));
  $('dash-totals').hidden = shown.length === 0;
  $('dash-count').textContent = shown.length === view.rows.length ? plural('page', shown.length)
    : `${shown.length} of ${plural('page', view.rows.length)}`;
  const empty = $('dash-empty');
  empty.textContent = view.error || (!view.loaded ? 'Loading…'
    : view.rows.length ? 'No page matches the filter.' : 'No pages yet. Add an account to see its pages here.');
  empty.hidden = !view.error && view.loaded && shown.length > 0;
}

// The heads are made again only when the columns change, so a sort button pressed by
// keyboard keeps the focus.
function drawHeads(columns) {
  const heads = $('dash-heads');
  const keys = columns.map(([key]) => key).join();
  if (heads.dataset.columns !== keys) {
    heads.dataset.columns = keys;
    heads.replaceChildren(...columns.map(([key, heading, kind]) => el('th', { scope: 'col', class: `col-${kind}`, dataset: { col: key } },
      kind === 'chart' ? heading : el('button', { id: `dash-sort-${key}`, class: 'sort', dataset: { sort: key } }, heading))));
  }
  for (const th of heads.children) {
    if (view.sort && view.sort[0] === th.dataset.col) th.setAttribute('aria-sort', view.sort[1] > 0 ? 'ascending' : 'descending');
    else th.removeAttribute('aria-sort');
  }
}

function rowNode(r, columns) {
  return el('tr', { dataset: { id: r.page_id } }, columns.map(([key, , kind]) =>
    el('td', { class: `col-${kind}`, dataset: { col: key } }, cellContent(r, key, kind))));
}

// The sums of the rows shown, in the cells' own formats: counts and amounts added up (a
// figure never read adds nothing), restricted pages counted.
function totalCells(rows, columns) {
  return columns.map(([key, , kind]) => {
    let text = '';
    if (key === 'name') text = 'Total';
    else if (kind === 'figure' || kind === 'money') {
      const values = rows.map((r) => r.keys[key]).filter((v) => v !== null);
      const sum = values.reduce((a, b) => a + b, 0);
      text = values.length ? (kind === 'money' ? fmtMoney(sum) : (key === 'net_follows' && sum > 0 ? '+' : '') + fmtCount(sum)) : DASH;
    } else if (kind === 'flag') text = fmtCount(rows.filter((r) => r.keys[key] === 1).length);
    return el('td', { class: `col-${kind}`, dataset: { col: key } }, text);
  });
}

// The number behind a rounded figure, for its tooltip: "12,345" for a count read as 12345
// and shown as 12.3K; for a figure Business Suite itself gave rounded ("1.2K", the usual
// case) what it stands for, and that no exact count exists.
const GROUPED = new Intl.NumberFormat('en', { maximumFractionDigits: 2 });
function exactTitle(v, n) {
  if (n === null || Math.abs(n) < 1000) return null;
  if (typeof v === 'string' && /[KMB]\s*$/i.test(v))
    return `about ${GROUPED.format(n)} (Business Suite shows this figure rounded; no exact count is given)`;
  return GROUPED.format(n);
}

function cellContent(r, key, kind) {
  if (key === 'name') return el('span', { class: 'dash-name', title: `${r.name} (${r.page_id})` }, r.name);
  if (key === 'account') return r.account ? el('span', { class: 'dash-account', title: r.account }, r.account) : DASH;
  if (kind === 'text') return r[key] == null || r[key] === '' ? DASH : String(r[key]);
  if (kind === 'figure' || kind === 'money') {
    const v = r.keys[key];
    const signed = key === 'net_follows';
    const tone = signed && v ? (v > 0 ? 'tone-green' : 'tone-red') : null;
    const title = exactTitle(r[key], v);
    const shown = figureText(r[key], { signed });
    return tone || title ? el('span', { class: tone, title }, shown) : shown;
  }
  if (kind === 'flag') {
    if (!r.known) return DASH;
    return r[key] ? el('span', { class: 'tone-red' }, 'Yes') : 'No';
  }
  if (kind === 'list') {
    const main = r[key].length ? r[key].join(', ') : DASH;
    if (key !== 'mon_approved' || !r.mon_cant_earn.length) return main;
    return [main, el('div', { class: 'muted dash-cant' }, `Can’t earn: ${r.mon_cant_earn.join(', ')}`)];
  }
  return chart(r.history);
}

// Bars of followers across the stored readings (of views when followers were never read
// twice); nothing for a single reading. One tooltip per chart keeps 2,000 rows light.
function chart(history) {
  if (history.length < 2) return null;
  let field = 'followers';
  let values = history.map((h) => figureValue(h && h.followers));
  if (values.filter((v) => v !== null).length < 2) {
    field = 'views';
    values = history.map((h) => figureValue(h && h.views));
    if (values.filter((v) => v !== null).length < 2) return null;
  }
  const W = 72;
  const H = 20;
  const max = Math.max(1, ...values.filter((v) => v !== null));
  const step = W / values.length;
  const label = `${field === 'followers' ? 'Followers' : 'Views'}: ${figureText(history[0][field])} (${day(history[0].at)}) to ` +
    `${figureText(history[history.length - 1][field])} (${day(history[history.length - 1].at)}), ${history.length} readings`;
  const svg = svgNode('svg', { class: 'spark', width: W, height: H, viewBox: `0 0 ${W} ${H}`, role: 'img', 'aria-label': label });
  const tip = svgNode('title', {});
  tip.textContent = label;
  svg.append(tip);
  values.forEach((v, i) => {
    if (v === null) return;
    const h = Math.max(1, Math.round((Math.max(v, 0) / max) * (H - 1)));
    svg.append(svgNode('rect', { x: (i * step + 0.5).toFixed(1), y: H - h, width: Math.max(1, step - 1).toFixed(1), height: h }));
  });
  return svg;
}

function svgNode(tag, attrs) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}
