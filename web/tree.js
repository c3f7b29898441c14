// The account tree: accounts with their status badge, Active tick, page counts and menu;
// pages with their enabled switch. Click opens a page in the editor, Ctrl-click adds or
// removes it from the selection, Shift-click selects the range from the last clicked page.
// The whole tree is drawn in one pass into a fragment; a redraw keeps the scroll position,
// the focus and the selection.
//
// By keyboard the tree is one Tab stop (the ARIA tree pattern with a roving tabindex):
// Up/Down move between accounts and pages, Home/End to the ends, Right unfolds an account
// (or enters it), Left folds it (or goes from a page up to its account), Enter opens a page
// (or folds an account), Space ticks a page on or off (or an account's Active tick), Delete
// removes a page, Shift+F10 opens an account's menu, * unfolds every account. Down in the
// filter box enters the tree. With more than FOLD_ABOVE pages the accounts start folded;
// folding and unfolding by hand is remembered in the window's storage.
import { act, showNote } from './bridge.js';
import { $, el, plural } from './dom.js';
import { ask, openCreatePages, askText } from './dialogs.js';
import { openFolderPattern } from './bulk.js';
import { init as initPageTimes } from './page_times.js';
import { emit, refresh, select, setPageEnabled, state } from './state.js';

let root;
let list;
let filterBox;
let filter = '';
const FOLD_ABOVE = 20;         // pages in the tree above which accounts start folded
const FOLD_STORE = 'quintvale.tree.folded';
let foldChoice = readFoldChoice();  // account id -> true (folded) or false (unfolded), by hand
let manyPages = false;
let roving = null;  // the tree item that holds the tree's one Tab stop: 'a:<account>' or 'p:<page>'
let anchor = null;            // the last plainly or ctrl-clicked page (start of a shift range)
const PAGE_ROW_REM = 1.75;  // the height of a page row (app.css .page)

// Asked before the editor loses its page; replaced by the editor (resolves true to go on).
let leaveCurrent = async () => true;
export function setLeaveGuard(fn) {
  leaveCurrent = fn;
}

export function init(element) {
  root = element;
  list = $('accounts');
  filterBox = $('tree-filter');
  filterBox.addEventListener('input', () => {
    filter = filterBox.value.trim().toLowerCase();
    render(state);
  });
  filterBox.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown') return;
    e.preventDefault();
    const item = rovingItem() || treeItems()[0];
    if (item) moveTo(item);
  });
  root.addEventListener('click', onClick);
  root.addEventListener('change', onChange);
  list.setAttribute('role', 'tree');
  list.setAttribute('aria-label', 'Accounts and pages');
  list.addEventListener('keydown', onTreeKey);
  list.addEventListener('keydown', onMenuKey);
  // An account's menu floats above the tree (the tree's scrolling box would clip it); it
  // follows its button when the tree scrolls, and closes when the button leaves the view.
  list.addEventListener('toggle', (e) => {
    if (e.target.matches && e.target.matches('details.menu') && e.target.open) placeMenu(e.target);
  }, true);
  window.addEventListener('resize', () => {
    for (const menu of list.querySelectorAll('details.menu[open]')) placeMenu(menu);
  });
  list.parentElement.addEventListener('scroll', () => {
    const view = list.parentElement.getBoundingClientRect();
    for (const menu of list.querySelectorAll('details.menu[open]')) {
      const at = menu.querySelector('summary').getBoundingClientRect();
      if (at.bottom < view.top || at.top > view.bottom) menu.open = false;
      else placeMenu(menu);
    }
  }, { passive: true });
  initPageTimes(list);  // a page's last and next post, beside its row
  // Whatever gets the focus inside the tree (a click on a page's name too) takes the tree's
  // Tab stop with it, so Tab comes back to where the user was.
  list.addEventListener('focusin', (e) => {
    const item = e.target.closest('[role="treeitem"]');
    if (!item || roving === itemKey(item)) return;
    for (const old of list.querySelectorAll('[role="treeitem"][tabindex="0"]')) old.tabIndex = -1;
    item.tabIndex = 0;
    roving = itemKey(item);
  });
  $('tree-tools').addEventListener('click', (e) => {
    const t = e.target.closest('button[data-fold-all]');
    if (t) foldAll(t.dataset.foldAll === 'fold');
  });
  root.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    const menu = root.querySelector('details.menu[open]');
    if (menu) {
      menu.open = false;
      menu.querySelector('summary').focus();
    } else if (state.selection.size > 1) {
      select(state.current ? [state.current] : []);
    }
  });
  // An open account menu closes when anything else is clicked.
  document.addEventListener('click', (e) => {
    for (const menu of root.querySelectorAll('details.menu[open]')) if (!menu.contains(e.target)) menu.open = false;
  });
}

// The pages shown, in tree order (what a shift-click range runs over).
function visiblePageIds() {
  return [...list.querySelectorAll('li.page')].map((li) => li.dataset.id);
}

// The filter's parts: "tag:NAME" keeps the accounts whose tag is NAME (in any case, whole),
// "state:STATE" the pages with that state mark, and the other words a part of a name.
function filterParts() {
  let tag = null;
  let mark = null;
  const text = filter
    .replace(/(^|\s)tag:\s*(\S+)/, (_, s, t) => { tag = t; return s; })
    .replace(/(^|\s)state:\s*(\S+)/, (_, s, t) => { mark = t; return s; })
    .trim();
  return { tag, mark, text };
}

// A page's state mark: off, nothing to post (no kind ticked with a source), or what the
// last run did with it. [mark, symbol, tooltip]
const STATES = {
  off: ['○', 'Off: not in the runs'],
  idle: ['∅', 'Nothing to post: no post type is ticked with a folder, Drive link or posts file'],
  suspended: ['⛔', 'Suspended at the last run: skipped, its files wait'],
  restricted: ['⛔', 'Restricted at the last run: skipped, its files wait'],
  failed: ['✗', 'Something failed at the last run (see History)'],
  unconfirmed: ['?', 'A post went unconfirmed at the last run (see the Queue)'],
  posted: ['✓', 'Posted at the last run'],
  ready: ['', ''],
};
export function stateOf(p) {
  if (!p.enabled) return 'off';
  if (p.ready === false) return 'idle';
  return STATES[p.last] ? p.last : 'ready';
}

function readFoldChoice() {
  try {
    const v = JSON.parse(localStorage.getItem(FOLD_STORE) || '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

function setFolded(ids, folded) {
  for (const id of ids) foldChoice[id] = folded;
  try {
    localStorage.setItem(FOLD_STORE, JSON.stringify(foldChoice));
  } catch {
    // Without storage the choice still holds until the window closes.
  }
}

function isOpen(acc, accountHit) {
  if (filter && !accountHit) return true;  // only its pages match: show them
  if (Object.hasOwn(foldChoice, acc.id)) return !foldChoice[acc.id];
  return !manyPages;
}

function foldAll(folded) {
  setFolded(((state.snapshot && state.snapshot.accounts) || []).map((a) => a.id), folded);
  render(state);
}

function accountNode(acc) {
  const { tag, mark, text } = filterParts();
  if (tag !== null && (acc.tag || '').toLowerCase() !== tag) return null;
  const nameHit = !text || acc.name.toLowerCase().includes(text);
  let pages = nameHit ? acc.pages : acc.pages.filter((p) => p.name.toLowerCase().includes(text));
  if (mark) pages = pages.filter((p) => stateOf(p) === mark);
  const accountHit = nameHit && !mark;
  if (filter && !accountHit && pages.length === 0) return null;
  const enabled = acc.pages.reduce((n, p) => n + (p.enabled ? 1 : 0), 0);
  const open = isOpen(acc, accountHit);
  const real = acc.id !== 'manual';
  const a = { account: acc.id };
  const head = el('div', { class: 'account-head', dataset: { account: acc.id } },
    el('button', { class: 'fold', tabindex: -1, dataset: { act: 'fold', ...a }, 'aria-expanded': String(!!open),
      'aria-label': `${open ? 'Fold' : 'Unfold'} ${acc.name}`, title: open ? 'Fold' : 'Unfold' }, open ? '▾' : '▸'),
    real ? el('input', { type: 'checkbox', class: 'active-tick', tabindex: -1, dataset: { act: 'active', ...a }, checked: acc.active,
      title: 'Ticked accounts are scrolled by Active', 'aria-label': `Active: ${acc.name}`, id: `active-${acc.id}` }) : null,
    el('span', { class: 'account-name', title: acc.name }, acc.name),
    acc.tag ? el('span', { class: 'tag', title: `Tag (filter with tag:${acc.tag})` }, acc.tag) : null,
    acc.status ? el('span', { class: `badge badge-${acc.status}`, title: 'Last account check' }, acc.status) : null);
  const meta = el('div', { class: 'account-meta' },
    el('span', { class: 'counts muted', title: 'pages, enabled' }, `${plural('page', acc.pages.length)} · ${enabled} on`),
    el('span', { class: 'row-actions' },
      el('button', { class: 'mini', tabindex: -1, dataset: { act: 'all', ...a }, title: `Enable every page of ${acc.name}` }, 'All'),
      el('button', { class: 'mini', tabindex: -1, dataset: { act: 'none', ...a }, title: `Disable every page of ${acc.name}` }, 'None'),
      el('details', { class: 'menu' },
        el('summary', { class: 'mini', tabindex: -1, 'aria-label': `More for ${acc.name}`, title: 'More' }, '⋯'),
        el('div', { class: 'menu-items' },
          real ? el('button', { dataset: { act: 'rename', ...a } }, 'Rename…') : null,
          real ? el('button', { dataset: { act: 'tag', ...a } }, 'Tag…') : null,
          real ? el('button', { dataset: { act: 'refetch', ...a } }, 'Re-fetch pages') : null,
          real ? el('button', { dataset: { act: 'browser', ...a } }, 'Open browser') : null,
          real ? el('button', { dataset: { act: 'create', ...a } }, 'Create pages…') : null,
          el('button', { class: 'danger-text', dataset: { act: 'remove-account', ...a } }, 'Remove account…')))));
  const rows = [];
  if (open) for (const p of pages) rows.push(pageRow(p));
    // Off-screen accounts are neither styled nor laid out (rows have a fixed height, so the
  // size held for them is exact and the scroll position stays true).
  const list = rows.length ? el('ul', { class: 'pages', role: 'group', style: `contain-intrinsic-size: auto ${rows.length * PAGE_ROW_REM}rem` }, rows) : null;
  return el('li', { class: 'account', role: 'treeitem', tabindex: -1, 'aria-level': 1, 'aria-expanded': String(!!open),
    'aria-label': `${acc.name}, ${plural('page', acc.pages.length)}, ${enabled} on`, dataset: { account: acc.id } }, head, meta, list);
}

// A page row is a clone of one template (cheaper than building it element by element:
// a tree of 2,000 pages is drawn in one pass).
let rowTemplate = null;

function pageRow(p) {
  if (!rowTemplate) {
    rowTemplate = el('li', { class: 'page', role: 'treeitem', tabindex: -1, 'aria-level': 2 },
      el('input', { type: 'checkbox', class: 'switch', tabindex: -1, dataset: { act: 'toggle' }, title: 'Enabled for posting runs' }),
      el('button', { class: 'page-name', tabindex: -1, dataset: { act: 'open' } }),
      el('span', { class: 'state-mark' }),
      el('button', { class: 'mini remove', tabindex: -1, dataset: { act: 'remove-page' }, title: 'Remove page' }, '×'));
  }
  const li = rowTemplate.cloneNode(true);
  const [box, name, markNode, remove] = li.children;
  const st = stateOf(p);
  const [symbol, why] = STATES[st];
  markNode.textContent = symbol;
  markNode.className = `state-mark state-${st}`;
  if (why) markNode.title = `${why} (filter with state:${st})`;
  const selected = state.selection.has(p.id);
  if (!p.enabled) li.classList.add('off');
  if (selected) li.classList.add('selected');
  if (p.id === state.current) li.classList.add('current');
  li.dataset.id = p.id;
  li.setAttribute('aria-selected', selected ? 'true' : 'false');
  box.checked = p.enabled;
  box.setAttribute('aria-label', `Enabled: ${p.name}`);
  name.textContent = p.name;
  name.title = p.name;
  li.setAttribute('aria-label', `${p.name}${why ? ` (${why.split(':')[0].toLowerCase()})` : ''}`);
  remove.setAttribute('aria-label', `Remove ${p.name}`);
  return li;
}

export function render(st) {
  const accounts = (st.snapshot && st.snapshot.accounts) || [];
  const scroller = list.parentElement;
  const scroll = scroller.scrollTop;
  const focused = document.activeElement && list.contains(document.activeElement) ? focusKey(document.activeElement) : null;
  // A redraw that lands while an account's menu is open (a refresh after a save, a pushed
  // change) keeps that menu open instead of closing it under the pointer.
  const openMenu = list.querySelector('details.menu[open]');
  const menuAccount = openMenu ? openMenu.closest('li.account').dataset.account : null;
  manyPages = accounts.reduce((n, a) => n + a.pages.length, 0) > FOLD_ABOVE;
  const frag = document.createDocumentFragment();
  let shown = 0;
  for (const acc of accounts) {
    const node = accountNode(acc);
    if (node) {
      frag.append(node);
      shown++;
    }
  }
  list.replaceChildren(frag);
  if (menuAccount !== null) {
    const again = list.querySelector(`li.account[data-account="${CSS.escape(menuAccount)}"] details.menu`);
    if (again) {
      again.open = true;
      placeMenu(again);
    }
  }
  scroller.scrollTop = scroll;
  const stop = rovingItem() || list.querySelector('[role="treeitem"]');
  if (stop) stop.tabIndex = 0;
  if (focused) {
    const again = list.querySelector(focused);
    if (again) again.focus({ preventScroll: true });
  }
  $('no-accounts').hidden = accounts.length > 0;
  $('no-match').hidden = !(accounts.length && shown === 0);
  const bar = $('selection-bar');
  bar.hidden = st.selection.size < 2;
  const count = $('selection-count');
  // Short, so that the bar stays one line in a narrow window; the title says it in full.
  count.textContent = `${st.selection.size} selected`;
  count.title = `${plural('page', st.selection.size)} selected`;
}

// A selector that finds the focused control again after a redraw.
function focusKey(node) {
  if (node.getAttribute('role') === 'treeitem') return itemSelector(itemKey(node));
  const act = node.dataset.act;
  if (!act) return null;
  const row = node.closest('li.page');
  if (row) return `li.page[data-id="${CSS.escape(row.dataset.id)}"] [data-act="${act}"]`;
  return `[data-act="${act}"][data-account="${CSS.escape(node.dataset.account || '')}"]`;
}

// --- Keyboard: the tree's items in order, the roving Tab stop and the keys.

const treeItems = () => [...list.querySelectorAll('[role="treeitem"]')];
const itemKey = (item) => (item.classList.contains('page') ? `p:${item.dataset.id}` : `a:${item.dataset.account}`);
function itemSelector(key) {
  if (!key) return null;
  const id = CSS.escape(key.slice(2));
  return key.startsWith('p:') ? `li.page[data-id="${id}"]` : `li.account[data-account="${id}"]`;
}
const rovingItem = () => (roving ? list.querySelector(itemSelector(roving)) : null);

function moveTo(item) {
  item.focus({ preventScroll: true });  // focusin moves the Tab stop
  // Only the row itself, not a whole open account with its pages, is brought into view.
  (item.classList.contains('account') ? item.firstElementChild : item).scrollIntoView({ block: 'nearest' });
}

function setAccountOpen(accountId, open) {
  setFolded([accountId], !open);
  roving = `a:${accountId}`;
  render(state);
}

// Places an open menu's items under its button (above it when the window has no room
// below), in the window's coordinates, so no scrolling box clips them.
function placeMenu(menu) {
  const items = menu.querySelector('.menu-items');
  const at = menu.querySelector('summary').getBoundingClientRect();
  items.classList.add('floating');
  const h = items.offsetHeight;
  const w = items.offsetWidth;
  const below = at.bottom + 2 + h <= innerHeight - 4;
  items.style.top = `${Math.max(4, below ? at.bottom + 2 : at.top - 2 - h)}px`;
  items.style.left = `${Math.max(4, Math.min(at.right - w, innerWidth - w - 4))}px`;
}

// Up and Down (Home, End) move between a menu's items; Escape closes it (see init).
function onMenuKey(e) {
  const summary = e.target.closest('details.menu > summary');
  if (summary && e.key === 'ArrowDown') {
    e.preventDefault();
    const menu = summary.parentElement;
    menu.open = true;
    const first = menu.querySelector('.menu-items button');
    if (first) first.focus();
    return;
  }
  const box = e.target.closest('.menu-items');
  if (!box) return;
  const buttons = [...box.querySelectorAll('button')];
  const at = buttons.indexOf(e.target);
  let next = null;
  if (e.key === 'ArrowDown') next = buttons[(at + 1) % buttons.length];
  else if (e.key === 'ArrowUp') next = buttons[(at - 1 + buttons.length) % buttons.length];
  else if (e.key === 'Home') next = buttons[0];
  else if (e.key === 'End') next = buttons[buttons.length - 1];
  if (!next) return;
  e.preventDefault();
  e.stopPropagation();
  next.focus();
}

async function onTreeKey(e) {
  const item = e.target.closest('[role="treeitem"]');
  if (!item || e.target !== item || e.altKey) return;
  const isPage = item.classList.contains('page');
  const account = item.closest('li.account');
  const open = account.getAttribute('aria-expanded') === 'true';
  const items = () => treeItems();
  const step = (d) => {
    const all = items();
    const next = all[all.indexOf(item) + d];
    if (next) moveTo(next);
  };
  let done = true;
  switch (e.key) {
    case 'ArrowDown': step(1); break;
    case 'ArrowUp': step(-1); break;
    case 'Home': moveTo(items()[0]); break;
    case 'End': { const all = items(); moveTo(all[all.length - 1]); break; }
    case 'ArrowRight':
      if (isPage) break;
      if (!open) setAccountOpen(account.dataset.account, true);
      else step(1);
      break;
    case 'ArrowLeft':
      if (isPage) moveTo(account);
      else if (open) setAccountOpen(account.dataset.account, false);
      break;
    case '*': foldAll(false); break;
    case 'Enter':
      if (isPage) openPage(item.dataset.id, e);
      else setAccountOpen(account.dataset.account, !open);
      break;
    case ' ': {
      const box = item.querySelector(isPage ? ':scope > .switch' : ':scope > .account-head .active-tick');
      if (box) box.click();
      break;
    }
    case 'Delete': {
      const remove = isPage && item.querySelector('[data-act="remove-page"]');
      if (remove) remove.click();
      break;
    }
    case 'ContextMenu':
    case 'F10': {
      if (e.key === 'F10' && !e.shiftKey) { done = false; break; }
      const menu = !isPage && item.querySelector('details.menu');
      if (menu) {
        menu.open = true;
        const first = menu.querySelector('.menu-items button');
        if (first) first.focus();
      }
      break;
    }
    default: done = false;
  }
  if (done) e.preventDefault();
}

async function openPage(id, e) {
  if (e.ctrlKey || e.metaKey) {
    const next = new Set(state.selection);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    anchor = id;
    select(next);
    return;
  }
  if (e.shiftKey && anchor) {
    const ids = visiblePageIds();
    const a = ids.indexOf(anchor);
    const b = ids.indexOf(id);
    if (a >= 0 && b >= 0) {
      select(ids.slice(Math.min(a, b), Math.max(a, b) + 1));
      return;
    }
  }
  if (id !== state.current && !(await leaveCurrent())) return;
  anchor = id;
  select([id], id);
  emit('open', id);
}

async function onClick(e) {
  const t = e.target.closest('[data-act]');
  if (!t || t.tagName === 'INPUT') return;
  const { act: what, account } = t.dataset;
  const row = t.closest('li.page');
  const id = row ? row.dataset.id : undefined;
  const acc = account && state.snapshot.accounts.find((a) => a.id === account);
  const menu = t.closest('details.menu');
  if (menu) menu.open = false;
  switch (what) {
    case 'open':
      return openPage(id, e);
    case 'fold':
      return setAccountOpen(account, t.getAttribute('aria-expanded') !== 'true');
    case 'all':
    case 'none': {
      const r = await act(t, 'set_pages_enabled', account, what === 'all');
      if (r.ok) await refresh();
      return;
    }
    case 'rename': {
      const name = await askText({ title: 'Rename account', label: 'Account name', value: acc.name, ok: 'Rename' });
      if (name === null) return;
      const r = await act(headControl(account, 'fold'), 'rename_account', account, name);
      if (r.ok) await refresh();
      return;
    }
    case 'tag': {
      const tag = await askText({ title: 'Tag account', label: 'Tag (blank clears it)', value: acc.tag || '', ok: 'Save' });
      if (tag === null) return;
      const r = await act(headControl(account, 'fold'), 'set_account_tag', account, tag);
      if (r.ok) await refresh();
      return;
    }
    case 'refetch':
      return act(headControl(account, 'fold'), 'refetch_account', account);
    case 'browser':
      return act(headControl(account, 'fold'), 'open_browser', null, account);
    case 'create':
      return openCreatePages(account);
    case 'remove-account': {
      const n = acc.pages.length;
      const yes = await ask({
        title: 'Remove account',
        text: `Remove “${acc.name}” and its ${plural('page', n)} from Quintvale? Their settings go with them; the account's browser profile and your media folders stay.`,
        buttons: [['Cancel', false], [`Remove ${acc.name}`, true, 'danger']],
      });
      if (!yes) return;
      const r = await act(headControl(account, 'fold'), 'remove_account', account);
      if (r.ok) await refresh();
      return;
    }
    case 'remove-page': {
      const hit = state.pagesById.get(id);
      const yes = await ask({
        title: 'Remove page',
        text: `Remove the page “${hit ? hit.page.name : id}” and its settings from Quintvale? Its media folders stay.`,
        buttons: [['Cancel', false], ['Remove page', true, 'danger']],
      });
      if (!yes) return;
      const r = await act(t.isConnected ? t : null, 'remove_page', id);
      if (r.ok) await refresh();
      return;
    }
    default:
  }
}

// A control of an account's header row that survives the menu closing (for notes).
function headControl(account, what) {
  return list.querySelector(`[data-act="${what}"][data-account="${CSS.escape(account)}"]`);
}

async function onChange(e) {
  const t = e.target;
  if (t.dataset.act === 'toggle') {
    const id = t.closest('li.page').dataset.id;
    const r = await act(t, 'toggle_page', id);
    if (r.ok && typeof r.enabled === 'boolean') {
      setPageEnabled(id, r.enabled);
      render(state);
    } else {
      t.checked = !t.checked;
      if (r.ok) showNote(t, 'That page is gone.');
    }
  } else if (t.dataset.act === 'active') {
    const r = await act(t, 'toggle_account_active', t.dataset.account);
    if (r.ok) {
      const acc = state.snapshot.accounts.find((a) => a.id === t.dataset.account);
      if (acc) acc.active = r.active;
      t.checked = !!r.active;
    } else {
      t.checked = !t.checked;
    }
  }
}

// Bulk actions on the selection: enable, disable, remove.
export function initSelectionBar(bar) {
  bar.addEventListener('click', async (e) => {
    const t = e.target.closest('button[data-bulk]');
    if (!t) return;
    const ids = [...state.selection];
    if (t.dataset.bulk === 'clear') return select(state.current ? [state.current] : []);
    if (t.dataset.bulk === 'folders') return openFolderPattern(ids.filter((i) => state.pagesById.has(i)));
    if (t.dataset.bulk === 'enable' || t.dataset.bulk === 'disable') {
      const want = t.dataset.bulk === 'enable';
      for (const id of ids) {
        const hit = state.pagesById.get(id);
        if (!hit || hit.page.enabled === want) continue;
        const r = await act(t, 'toggle_page', id);
        if (!r.ok) break;
        setPageEnabled(id, r.enabled);
      }
      return render(state);
    }
    if (t.dataset.bulk === 'remove') {
      const yes = await ask({
        title: 'Remove pages',
        text: `Remove ${plural('page', ids.length)} and their settings from Quintvale? Their media folders stay.`,
        buttons: [['Cancel', false], [`Remove ${plural('page', ids.length)}`, true, 'danger']],
      });
      if (!yes) return;
      for (const id of ids) {
        const r = await act(t, 'remove_page', id);
        if (!r.ok) break;
      }
      await refresh();
    }
  });
}
