// The account tree: accounts with their status badge, Active tick, page counts and menu;
// pages with their enabled switch. Click opens a page in the editor, Ctrl-click adds or
// removes it from the selection, Shift-click selects the range from the last clicked page.
// The whole tree is drawn in one pass into a fragment; a redraw keeps the scroll position,
// the focus and the selection.
import { act, showNote } from './bridge.js';
import { $, el, plural } from './dom.js';
import { ask, openCreatePages, askText } from './dialogs.js';
import { emit, refresh, select, setPageEnabled, state } from './state.js';

let root;
let list;
let filterBox;
let filter = '';
const collapsed = new Set();  // account ids folded shut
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
  root.addEventListener('click', onClick);
  root.addEventListener('change', onChange);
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

function matches(text) {
  return text.toLowerCase().includes(filter);
}

function accountNode(acc) {
  const accountHit = !filter || matches(acc.name);
  const pages = accountHit ? acc.pages : acc.pages.filter((p) => matches(p.name));
  if (filter && !accountHit && pages.length === 0) return null;
  const enabled = acc.pages.reduce((n, p) => n + (p.enabled ? 1 : 0), 0);
  const open = !collapsed.has(acc.id) || (filter && !accountHit);
  const real = acc.id !== 'manual';
  const a = { account: acc.id };
  const head = el('div', { class: 'account-head', dataset: { account: acc.id } },
    el('button', { class: 'fold', dataset: { act: 'fold', ...a }, 'aria-expanded': String(!!open),
      'aria-label': `${open ? 'Fold' : 'Unfold'} ${acc.name}`, title: open ? 'Fold' : 'Unfold' }, open ? '▾' : '▸'),
    real ? el('input', { type: 'checkbox', class: 'active-tick', dataset: { act: 'active', ...a }, checked: acc.active,
      title: 'Ticked accounts are scrolled by Active', 'aria-label': `Active: ${acc.name}`, id: `active-${acc.id}` }) : null,
    el('span', { class: 'account-name', title: acc.name }, acc.name),
    acc.status ? el('span', { class: `badge badge-${acc.status}`, title: 'Last account check' }, acc.status) : null);
  const meta = el('div', { class: 'account-meta' },
    el('span', { class: 'counts muted', title: 'pages, enabled' }, `${plural('page', acc.pages.length)} · ${enabled} on`),
    el('span', { class: 'row-actions' },
      el('button', { class: 'mini', dataset: { act: 'all', ...a }, title: `Enable every page of ${acc.name}` }, 'All'),
      el('button', { class: 'mini', dataset: { act: 'none', ...a }, title: `Disable every page of ${acc.name}` }, 'None'),
      el('details', { class: 'menu' },
        el('summary', { class: 'mini', 'aria-label': `More for ${acc.name}`, title: 'More' }, '⋯'),
        el('div', { class: 'menu-items' },
          real ? el('button', { dataset: { act: 'rename', ...a } }, 'Rename…') : null,
          real ? el('button', { dataset: { act: 'refetch', ...a } }, 'Re-fetch pages') : null,
          real ? el('button', { dataset: { act: 'browser', ...a } }, 'Open browser') : null,
          real ? el('button', { dataset: { act: 'create', ...a } }, 'Create pages…') : null,
          el('button', { class: 'danger-text', dataset: { act: 'remove-account', ...a } }, 'Remove account…')))));
  const rows = [];
  if (open) for (const p of pages) rows.push(pageRow(p));
    // Off-screen accounts are neither styled nor laid out (rows have a fixed height, so the
  // size held for them is exact and the scroll position stays true).
  const list = rows.length ? el('ul', { class: 'pages', style: `contain-intrinsic-size: auto ${rows.length * PAGE_ROW_REM}rem` }, rows) : null;
  return el('li', { class: 'account', dataset: { account: acc.id } }, head, meta, list);
}

// A page row is a clone of one template (cheaper than building it element by element:
// a tree of 2,000 pages is drawn in one pass).
let rowTemplate = null;

function pageRow(p) {
  if (!rowTemplate) {
    rowTemplate = el('li', { class: 'page' },
      el('input', { type: 'checkbox', class: 'switch', dataset: { act: 'toggle' }, title: 'Enabled for posting runs' }),
      el('button', { class: 'page-name', dataset: { act: 'open' } }),
      el('button', { class: 'mini remove', dataset: { act: 'remove-page' }, title: 'Remove page' }, '×'));
  }
  const li = rowTemplate.cloneNode(true);
  const [box, name, remove] = li.children;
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
    if (again) again.open = true;
  }
  scroller.scrollTop = scroll;
  if (focused) {
    const again = list.querySelector(focused);
    if (again) again.focus({ preventScroll: true });
  }
  $('no-accounts').hidden = accounts.length > 0;
  $('no-match').hidden = !(accounts.length && shown === 0);
  const bar = $('selection-bar');
  bar.hidden = st.selection.size < 2;
  $('selection-count').textContent = `${plural('page', st.selection.size)} selected`;
}

// A selector that finds the focused control again after a redraw.
function focusKey(node) {
  const act = node.dataset.act;
  if (!act) return null;
  const row = node.closest('li.page');
  if (row) return `li.page[data-id="${CSS.escape(row.dataset.id)}"] [data-act="${act}"]`;
  return `[data-act="${act}"][data-account="${CSS.escape(node.dataset.account || '')}"]`;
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
      if (collapsed.has(account)) collapsed.delete(account);
      else collapsed.add(account);
      return render(state);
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
