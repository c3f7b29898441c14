// Settings: theme, browsers, safety checks and the links out of the window. Each control
// saves at once and shows the value the host stored (it clamps numbers).
import { act, call, showNote } from './bridge.js';
import { $, el } from './dom.js';
import { openExport, openImport } from './bulk.js';
import { draw as drawNotices, initNotices, noticesBlock } from './notices.js';
import { drawGroups, groupsBlock, initGroups } from './hashtag_groups.js';
import { on, pollNow, state as shared } from './state.js';

export const id = 'settings';
export const title = 'Settings';
export const topics = ['snapshot'];

// [control id, label, kind, snapshot field, how to send it]
const SWITCHES = [
  ['set-show-browser', 'Show the browser while posting', 'show_browser', (v) => act($('set-show-browser'), 'set_show_browser', v),
    'Off: the browser works in the background, off-screen.'],
  ['set-rotate-ip', 'Rotate IP between accounts (4G modem)', 'rotate_ip', (v) => act($('set-rotate-ip'), 'set_rotate_ip', v),
    'Changes the public address before each account; one browser at a time.'],
  ['set-health', 'Check account health before posting', 'health_check', (v) => act($('set-health'), 'set_reliability', v, null, null), ''],
  ['set-page-check', 'Check each page\'s state before posting', 'page_check', (v) => act($('set-page-check'), 'set_reliability', null, v, null), ''],
  ['set-notify', 'Desktop notification when a run ends', 'desktop_notify', (v) => act($('set-notify'), 'set_desktop_notify', v), ''],
  ['set-check-site-first', 'Check the site before the day\'s first scheduled run', 'check_site_first', (v) => act($('set-check-site-first'), 'set_check_site_first', v),
    'Walks every composer up to its last button, publishing nothing; an account whose check fails is paused until a later check passes.'],
];

const NUMBERS = [
  ['set-browsers', 'Browsers at once', 'browsers', 1, 6, 'set_concurrency', 'value', 'Accounts worked on in parallel, one browser each. A browser takes about 150 to 200 MB of memory (more on the real Business Suite, whose pages are heavier) and up to a whole processor core while a page loads. A computer with 2 cores or 4 GB takes 2; with 4 cores and 8 GB, 4; with 8 or more cores and 16 GB, 6.'],
  ['set-active-minutes', 'Active minutes per account', 'active_minutes', 1, 180, 'set_active_minutes', 'value', 'How long Active scrolls each ticked account.'],
  ['set-retries', 'Retries per file', 'retry_max', 0, 5, 'set_reliability', 'retry_max', 'Extra attempts after a failed post: 0 tries each file once per run.'],
  ['set-refusals', 'Stop an account after refusals in a row', 'refusal_limit', 0, 20, 'set_reliability', 'refusal_limit',
    'When the site refuses this many posts of one account in a row, the account\'s run stops (its files wait for the next run). 0: never.'],
];

const row = (label, control, hint) =>
  el('div', { class: 'setting' }, el('label', { for: control.id }, label), control, hint ? el('p', { class: 'hint' }, hint) : null);

export function init(root) {
  root.append(
    ...updatesBlock(),
    el('h2', {}, 'Settings'),
    el('div', { class: 'settings-grid' },
      row('Theme', el('select', { id: 'set-theme' }, el('option', { value: 'dark' }, 'Dark'), el('option', { value: 'light' }, 'Light')), ''),
      row('Language', el('select', { id: 'set-language' }, el('option', { value: 'en' }, 'English'), el('option', { value: 'ur' }, 'Roman Urdu')),
        'The language of the log, the status line and the messages from the program.'),
      SWITCHES.map(([cid, label, , , hint]) => row(label, el('input', { type: 'checkbox', id: cid }), hint)),
      NUMBERS.map(([cid, label, , min, max, , , hint]) => row(label, el('input', { type: 'number', id: cid, min, max, step: 1 }), hint))),
    ...scheduleBlock(),
    ...noticesBlock(),
    ...groupsBlock(),
    el('h2', {}, 'Pages as a spreadsheet'),
    el('p', { class: 'hint' }, 'Export every page and its settings to a CSV sheet, edit it in a spreadsheet, and import it back: you see every change before it is stored.'),
    el('div', { class: 'links' },
      el('button', { id: 'sheet-export-open' }, 'Export…'),
      el('button', { id: 'sheet-import-open' }, 'Import…')),
    el('h2', {}, 'Help'),
    el('div', { class: 'links' },
      el('button', { id: 'open-logs', title: 'Configuration, logs, history and browser profiles' }, 'Open data folder'),
      el('button', { id: 'open-guide' }, 'User guide'),
      el('button', { id: 'open-support' }, 'Support chat')));
  initUpdates();
  initSchedule(root);
  initNotices(root);
  initGroups();

  root.addEventListener('change', async (e) => {
    const t = e.target;
    if (t.id === 'set-theme') {
      const r = await act(t, 'set_theme', t.value);
      if (r.ok) applyTheme(r.theme);
      return;
    }
    if (t.id === 'set-language') {
      const r = await act(t, 'set_language', t.value);
      if (r.ok) {
        t.value = r.language;
        if (shared.snapshot) shared.snapshot.language = r.language;
      }
      return;
    }
    const sw = SWITCHES.find((s) => s[0] === t.id);
    if (sw) {
      const r = await sw[3](t.checked);
      if (!r.ok) t.checked = !t.checked;
      return;
    }
    const num = NUMBERS.find((n) => n[0] === t.id);
    if (num) {
      const [cid, , , , , method, field] = num;
      const r = cid === 'set-retries' ? await act(t, method, null, null, t.value)
        : cid === 'set-refusals' ? await act(t, method, null, null, null, t.value)
          : await act(t, method, t.value);
      if (r.ok) $(cid).value = r[field];
    }
  });
  root.addEventListener('click', async (e) => {
    const t = e.target.closest('button');
    if (!t) return;
    if (t.id === 'sheet-export-open') return openExport(t);
    if (t.id === 'sheet-import-open') return openImport(t);
    const method = { 'open-logs': 'open_logs', 'open-guide': 'open_guide', 'open-support': 'open_support' }[t.id];
    if (method) await act(t, method);
  });
}

// --- Updates: "Check updates" with its outcome here, and a banner in the header when the
// start-up check found a newer version. The host checks, downloads and installs in one task;
// the window reads the task's outcome from `update_status`.

const UPDATE_BUSY = new Set(['checking', 'downloading', 'restarting']);

// Scheduled runs: Run once every day at fixed times, set up in the system (a systemd user
// timer or the crontab here, the Task Scheduler on Windows), as `quintvale schedule` does.
function scheduleBlock() {
  return [
    el('h2', {}, 'Scheduled runs'),
    el('p', { class: 'hint' }, 'Run once every day at these times, also while the window is closed. With “Schedule” posts, each run fills only the slots still free, so two runs a day never post more than the per-day count.'),
    el('div', { class: 'links' },
      el('input', { type: 'text', id: 'sched-times', placeholder: '09:00 18:30', 'aria-label': 'Times of day', spellcheck: 'false' }),
      el('button', { id: 'sched-install', class: 'primary' }, 'Install'),
      el('button', { id: 'sched-remove' }, 'Remove'),
      el('button', { id: 'sched-show' }, 'Show')),
    el('p', { id: 'sched-status', class: 'muted', role: 'status' }),
    el('pre', { id: 'sched-text', class: 'sched-text', hidden: true }),
  ];
}

async function loadSchedule() {
  const r = await act($('sched-show'), 'schedule_show');
  if (r.ok) drawSchedule(r.installed ? 'Installed:' : 'No schedule is installed.', r.installed ? r.text : '');
}

function drawSchedule(status, text) {
  $('sched-status').textContent = status;
  $('sched-text').hidden = !text;
  $('sched-text').textContent = text || '';
}

function initSchedule(root) {
  // Shown: ask the system what is installed.
  new MutationObserver(() => { if (!root.hidden) loadSchedule(); }).observe(root, { attributes: true, attributeFilter: ['hidden'] });
  root.addEventListener('click', async (e) => {
    const t = e.target.closest('button');
    if (!t) return;
    if (t.id === 'sched-show') return loadSchedule();
    if (t.id === 'sched-install') {
      const r = await act(t, 'schedule_install', $('sched-times').value);
      if (r.ok) {
        drawSchedule(`Run once every day at ${r.times}.`, r.text);
        showNote(t, 'Installed.', 'green');
      }
    } else if (t.id === 'sched-remove') {
      const r = await act(t, 'schedule_remove');
      if (r.ok) drawSchedule(r.removed ? 'Removed: no runs are scheduled now.' : 'No schedule was installed.', '');
    }
  });
}

function updatesBlock() {
  return [
    el('h2', {}, 'Updates'),
    el('div', { class: 'updates' },
      el('div', { class: 'update-row' },
        el('button', { id: 'check-updates', title: 'Look for a newer version; a newer one is downloaded and installed' }, 'Check updates'),
        el('span', { id: 'update-current', class: 'muted' })),
      el('div', { id: 'update-outcome', class: 'update-outcome', role: 'status', hidden: true },
        el('p', { id: 'update-text', class: 'update-text' }),
        el('div', { id: 'update-notes', class: 'update-notes', hidden: true }),
        el('button', { id: 'update-install', class: 'primary', hidden: true }, 'Install'))),
  ];
}

let updateSeen = null;  // the last update status drawn

function initUpdates() {
  const banner = el('div', { id: 'update-banner', class: 'update-banner', role: 'status', hidden: true },
    el('button', { id: 'update-banner-open', class: 'linkish', title: 'See the notes in Settings' }),
    el('button', { id: 'update-banner-install', class: 'mini primary' }, 'Install'),
    el('button', { id: 'update-banner-close', class: 'mini', 'aria-label': 'Dismiss' }, '×'));
  const brand = document.querySelector('#header .brand');
  if (brand) brand.after(banner);
  banner.addEventListener('click', async (e) => {
    const t = e.target.closest('button');
    if (!t) return;
    if (t.id === 'update-banner-close') banner.hidden = true;
    else if (t.id === 'update-banner-open') {
      $('tab-settings')?.click();
      $('update-outcome').scrollIntoView({ block: 'nearest' });
    }
    else if (t.id === 'update-banner-install') await startUpdate(t);
  });
  $('check-updates').addEventListener('click', (e) => startUpdate(e.currentTarget));
  $('update-install').addEventListener('click', (e) => startUpdate(e.currentTarget));
  // The start-up check says what it found in the log; the status holds the details.
  on('lines', (st, lines) => {
    if ((lines || []).some((l) => String(l).includes('🔔 Update v'))) loadUpdate();
  });
  loadUpdate();
}

async function loadUpdate() {
  const r = await call('update_status');
  if (r.ok) drawUpdate(r);
  return r;
}

// Starts the host's update task and follows it until it ends.
async function startUpdate(control) {
  const r = await act(control, 'check_updates');
  if (!r.ok) return;
  drawUpdate({ state: 'checking', current: updateSeen && updateSeen.current });
  await pollNow();
  while (shared.running) {
    await new Promise((done) => setTimeout(done, 700));
    const s = await loadUpdate();
    if (s.ok && s.state === 'restarting') return;
  }
  await loadUpdate();
}

function drawUpdate(s) {
  updateSeen = s;
  if (s.current) $('update-current').textContent = `You run v${s.current}.`;
  const box = $('update-outcome');
  const textNode = $('update-text');
  const install = $('update-install');
  const notes = $('update-notes');
  const ver = s.version ? String(s.version) : '';
  let line = '';
  let tone = 'muted';
  let offer = false;  // a newer version the user can install
  if (s.state === 'checking') line = 'Checking for updates…';
  else if (s.state === 'up_to_date') [line, tone] = [`You are up to date (v${s.current}).`, 'green'];
  else if (s.state === 'available') [line, tone, offer] = [`Version ${ver} is available.`, 'accent', true];
  else if (s.state === 'downloading') [line, tone] = [`Downloading and installing version ${ver}…`, 'accent'];
  else if (s.state === 'restarting') [line, tone] = [`Version ${ver} is installed — the app restarts now.`, 'green'];
  else if (s.state === 'managed') [line, tone] = [String(s.message || `Version ${ver} is available from your package manager.`), 'accent'];
  else if (s.state === 'failed') {
    const why = String(s.message || 'The update check failed.');
    [line, tone, offer] = [ver ? `Version ${ver} is available, but the ${why}` : why.charAt(0).toUpperCase() + why.slice(1), 'red', !!ver];
  }
  box.hidden = !line;
  textNode.textContent = line;
  textNode.className = `update-text tone-${tone}`;
  const items = Array.isArray(s.notes) ? s.notes.map(String) : s.notes ? [String(s.notes)] : [];
  notes.hidden = !s.version || !items.length;
  notes.replaceChildren(el('h3', {}, `What’s new in version ${ver}`),
    items.length > 1 ? el('ul', {}, items.map((n) => el('li', {}, n))) : el('p', {}, items[0] || ''));
  install.hidden = !offer;
  install.textContent = s.state === 'failed' ? `Try installing version ${ver} again` : `Install version ${ver}`;
  const busy = UPDATE_BUSY.has(s.state);
  $('check-updates').disabled = busy;
  install.disabled = busy;
  const banner = $('update-banner');
  if (banner) {
    banner.hidden = s.state !== 'available';
    $('update-banner-open').textContent = `🔔 Update v${ver} available`;
    $('update-banner-install').disabled = busy;
  }
}

export function applyTheme(theme) {
  document.documentElement.dataset.theme = theme === 'light' ? 'light' : 'dark';
}

export function render(state) {
  const s = state.snapshot;
  if (!s) return;
  applyTheme(s.theme);
  $('set-theme').value = s.theme === 'light' ? 'light' : 'dark';
  $('set-language').value = s.language === 'ur' ? 'ur' : 'en';
  for (const [cid, , field] of SWITCHES) $(cid).checked = !!s[field];
  for (const [cid, , field] of NUMBERS) if (document.activeElement !== $(cid)) $(cid).value = s[field];
  drawNotices(s.notices);
  drawGroups(s.hashtag_groups);
}
