// The window's front-end. The header, the account tree and the log are always shown; the
// main area shows one view at a time, chosen in the nav bar above it.
//
// Adding a view (dashboard, history, queue, ...): write `web/<name>.js` exporting
//   id, title      the nav entry (id names the view's root element `view-<id>`)
//   topics         the state topics it redraws on (see state.js), e.g. ['snapshot']
//   init(root)     builds its content inside `root` once and wires its events by delegation
//                  on `root` (calls go through bridge.js `act`, so refusals show by the
//                  control that caused them; outside text only via el()/textContent)
//   render(state)  draws from `state`; called when the view is shown and on its topics
//                  while it is shown
// and add it to VIEWS below; nothing else changes.
import * as calendar from './calendar.js';
import * as dashboard from './dashboard.js';
import * as editor from './editor.js';
import * as header from './header.js';
import * as history from './history.js';
import * as log from './log.js';
import * as queue from './queue.js';
import * as settings from './settings.js';
import * as siteCheck from './site_check.js';
import * as tree from './tree.js';
import { initToolbar } from './dialogs.js';
import { $, el } from './dom.js';
import { on, refresh, startPolling, state } from './state.js';

const VIEWS = [editor, dashboard, queue, calendar, history, settings];

let current = null;

function show(id) {
  current = VIEWS.find((v) => v.id === id) || VIEWS[0];
  for (const v of VIEWS) {
    $(`view-${v.id}`).hidden = v !== current;
    const tab = $(`tab-${v.id}`);
    tab.setAttribute('aria-selected', String(v === current));
    tab.tabIndex = v === current ? 0 : -1;
  }
  current.render(state);
}

function initViews() {
  const nav = $('nav');
  const main = $('views');
  for (const v of VIEWS) {
    nav.append(el('button', { role: 'tab', id: `tab-${v.id}`, 'aria-controls': `view-${v.id}`, dataset: { view: v.id } }, v.title));
    const root = el('section', { id: `view-${v.id}`, class: 'view', role: 'tabpanel', 'aria-labelledby': `tab-${v.id}`, hidden: true });
    main.append(root);
    v.init(root);
    for (const topic of v.topics || []) on(topic, (st) => { if (v === current) v.render(st); });
  }
  nav.addEventListener('click', (e) => {
    const t = e.target.closest('[data-view]');
    if (t) show(t.dataset.view);
  });
  nav.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    const i = VIEWS.indexOf(current) + (e.key === 'ArrowRight' ? 1 : -1);
    const next = VIEWS[(i + VIEWS.length) % VIEWS.length];
    show(next.id);
    $(`tab-${next.id}`).focus();
  });
  show(VIEWS[0].id);
}

// Opens a view by id (the tree opens the editor this way).
export const showView = show;

window.addEventListener('DOMContentLoaded', async () => {
  header.init($('header'));
  tree.init($('tree'));
  tree.initSelectionBar($('selection-bar'));
  initToolbar($('tree-toolbar'));
  log.init($('log-pane'));
  initViews();
  siteCheck.init();
  on('snapshot', header.render);
  on('status', header.render);
  on('snapshot', tree.render);
  on('selection', tree.render);
  on('lines', log.add);
  on('snapshot', settings.render);  // the theme applies even while Settings is not shown
  on('open', () => show(editor.id));
  on('showView', (st, id) => show(id));
  header.render(state);
  const r = await refresh();
  if (!r.ok) log.add(state, [`(get_state failed: ${r.reason})`]);
  startPolling();
});
