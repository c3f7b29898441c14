// Settings: theme, browsers, safety checks and the links out of the window. Each control
// saves at once and shows the value the host stored (it clamps numbers).
import { act } from './bridge.js';
import { $, el } from './dom.js';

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
];

const NUMBERS = [
  ['set-browsers', 'Browsers at once', 'browsers', 1, 6, 'set_concurrency', 'value', 'Accounts worked on in parallel.'],
  ['set-active-minutes', 'Active minutes per account', 'active_minutes', 1, 180, 'set_active_minutes', 'value', 'How long Active scrolls each ticked account.'],
  ['set-retries', 'Retries per file', 'retry_max', 0, 5, 'set_reliability', 'retry_max', 'Extra attempts after a failed post.'],
];

const row = (label, control, hint) =>
  el('div', { class: 'setting' }, el('label', { for: control.id }, label), control, hint ? el('p', { class: 'hint' }, hint) : null);

export function init(root) {
  root.append(
    el('h2', {}, 'Settings'),
    el('div', { class: 'settings-grid' },
      row('Theme', el('select', { id: 'set-theme' }, el('option', { value: 'dark' }, 'Dark'), el('option', { value: 'light' }, 'Light')), ''),
      SWITCHES.map(([cid, label, , , hint]) => row(label, el('input', { type: 'checkbox', id: cid }), hint)),
      NUMBERS.map(([cid, label, , min, max, , , hint]) => row(label, el('input', { type: 'number', id: cid, min, max, step: 1 }), hint))),
    el('h2', {}, 'Help'),
    el('div', { class: 'links' },
      el('button', { id: 'open-logs', title: 'Configuration, logs, history and browser profiles' }, 'Open data folder'),
      el('button', { id: 'open-guide' }, 'User guide'),
      el('button', { id: 'open-support' }, 'Support chat')));

  root.addEventListener('change', async (e) => {
    const t = e.target;
    if (t.id === 'set-theme') {
      const r = await act(t, 'set_theme', t.value);
      if (r.ok) applyTheme(r.theme);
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
      const r = method === 'set_reliability' ? await act(t, method, null, null, t.value) : await act(t, method, t.value);
      if (r.ok) $(cid).value = r[field];
    }
  });
  root.addEventListener('click', async (e) => {
    const t = e.target.closest('button');
    if (!t) return;
    const method = { 'open-logs': 'open_logs', 'open-guide': 'open_guide', 'open-support': 'open_support' }[t.id];
    if (method) await act(t, method);
  });
}

export function applyTheme(theme) {
  document.documentElement.dataset.theme = theme === 'light' ? 'light' : 'dark';
}

export function render(state) {
  const s = state.snapshot;
  if (!s) return;
  applyTheme(s.theme);
  $('set-theme').value = s.theme === 'light' ? 'light' : 'dark';
  for (const [cid, , field] of SWITCHES) $(cid).checked = !!s[field];
  for (const [cid, , field] of NUMBERS) if (document.activeElement !== $(cid)) $(cid).value = s[field];
}
