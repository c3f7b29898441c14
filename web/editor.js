// The page editor: the five kinds of one page with every per-kind setting, Save, and Apply
// to the selected pages. Unsaved changes are marked and never dropped without asking.
import { act, call, showNote } from './bridge.js';
import { $, el, plural } from './dom.js';
import { ask } from './dialogs.js';
import { on, state } from './state.js';
import { setLeaveGuard } from './tree.js';

export const id = 'editor';
export const title = 'Page';
export const topics = ['snapshot', 'selection'];

const INT_DEFAULTS = { per_day: 1, gap: 60, sched_gap: 120, evergreen_days: 0 };
// Kept per page: bulk apply never writes these (the host refuses them too).
const PER_PAGE = new Set(['folder', 'drive']);

let root;
let page = null;   // {id, name, account, settings} as get_page gave it
let draft = null;  // the settings being edited, per kind
let saved = '';    // the settings as last loaded or saved (JSON text)
let loaded = null; // the same, parsed: what Save compares the draft with
let kind = null;   // the kind shown

const kinds = () => (state.snapshot && state.snapshot.kinds) || ['reel', 'video', 'story', 'image', 'text'];
const meta = (k) => (state.snapshot && state.snapshot.meta && state.snapshot.meta[k]) || { title: k, icon: '', perday: `${k}/day` };
const modes = (name) => (state.snapshot && state.snapshot[name]) || [];
let zone = '';      // the page's time zone as being edited
let savedZone = '';
let zonesLoaded = false;
export const dirty = () => !!page && (JSON.stringify(draft) !== saved || zone !== savedZone);

// "Reels/day" -> "Reels": the noun of the per-day label.
const noun = (k) => String(meta(k).perday).split('/')[0];

// The rows of one kind's form: [setting, label, control, shown when].
function fields(k) {
  const text = k === 'text';
  const sched = (d) => d.mode === 'schedule';
  return [
    ['enabled', `Post ${meta(k).title.toLowerCase()} on this page`, { type: 'check' }],
    ['folder', 'Source folder', { type: 'path', pick: 'pick_folder', placeholder: '/path/to/folder with the files to post' }, () => !text],
    ['drive', 'Drive folder link', { type: 'text', placeholder: 'https://drive.google.com/drive/folders/…' }, () => !text,
      'A public Drive folder that tops the source folder up before each run.'],
    ['mode', 'When', { type: 'select', options: [['Publish at once', 'immediate'], ['Schedule', 'schedule']] }],
    ['per_day', (d) => `${noun(k)} ${sched(d) ? 'per day' : 'per run'}`, { type: 'number', min: 0 }, null,
      (d) => sched(d)
        ? 'Scheduled slots filled per day (a run fills the days ahead). 0 switches this kind off.'
        : 'Posted each time a run (Play or Run once) reaches this page, not per calendar day. 0 switches this kind off.'],
    ['gap', 'Gap between posts (minutes)', { type: 'number', min: 0 }, (d) => !sched(d),
      'Waited between two posts of this kind in one run.'],
    ['sched_time', 'First slot at', { type: 'time' }, sched],
    ['sched_gap', 'Minutes between slots', { type: 'number', min: 0 }, sched],
    ['caption_mode', 'Caption', { type: 'select', options: modes('caption_modes') }, () => !text],
    ['titles_file', text ? 'Posts file (one post per line)' : 'Titles file (one caption per line)', { type: 'path', pick: 'pick_file', placeholder: '/path/to/titles.txt' },
      (d) => text || d.caption_mode === 'titlesfile'],
    ['hashtag_mode', 'Hashtags', { type: 'select', options: modes('hashtag_modes') }],
    ['hashtag_text', 'Hashtags to add', { type: 'text', placeholder: '#news #daily' }, (d) => d.hashtag_mode === 'custom'],
    ['hashtag_file', 'Hashtags file', { type: 'path', pick: 'pick_file', placeholder: '/path/to/hashtags.txt' }, (d) => d.hashtag_mode === 'file'],
    ['collab', 'Collaborator', { type: 'text', placeholder: 'Username or Page address (optional)' }],
    ['evergreen_days', 'Evergreen: post again after (days)', { type: 'number', min: 0 }, () => !text,
      'When the folder has nothing new, files in its _uploaded folder last posted at least this many days ago go again, oldest first. 0 is off.'],
    ['first_comment', 'First comment', { type: 'text', placeholder: 'Added under the post as the Page (optional)' }, () => k !== 'story',
      'Added once the post shows on the Page. {one|two} picks one per post, here and in captions and hashtags; #{group:name} puts in a hashtag group from Settings.'],
  ];
}

const fid = (key) => `ed-${key}`;

function control(key, def, value) {
  const common = { id: fid(key), dataset: { key } };
  switch (def.type) {
    case 'check':
      return el('input', { type: 'checkbox', ...common, checked: !!value });
    case 'select':
      return el('select', common, def.options.map(([label, v]) => el('option', { value: v, selected: v === value }, label)));
    case 'number':
      return el('input', { type: 'number', step: 1, min: def.min, ...common, value: String(value ?? '') });
    case 'time':
      return el('input', { type: 'time', ...common, value: value || '' });
    case 'path':
      return el('span', { class: 'path' },
        el('input', { type: 'text', ...common, value: value || '', placeholder: def.placeholder, spellcheck: 'false' }),
        el('button', { type: 'button', class: 'mini', dataset: { pick: def.pick, for: key }, title: 'Browse…', 'aria-label': 'Browse…' }, 'Browse…'));
    default:
      return el('input', { type: 'text', ...common, value: value || '', placeholder: def.placeholder });
  }
}

function drawForm() {
  const form = $('ed-form');
  const d = draft[kind];
  const rows = fields(kind).map(([key, label, def, when, hint]) => {
    const text = typeof label === 'function' ? label(d) : label;
    const hintText = typeof hint === 'function' ? hint(d) : hint;
    return el('div', { class: `field-row${def.type === 'check' ? ' check' : ''}`, dataset: { row: key }, hidden: when ? !when(d) : false },
      el('label', { for: fid(key), id: `${fid(key)}-label` }, text),
      control(key, def, d[key]),
      hintText ? el('p', { class: 'hint', id: `${fid(key)}-hint` }, hintText) : null);
  });
  form.replaceChildren(...rows);
  form.dataset.page = page.id;
  form.dataset.kind = kind;
}

function drawKinds() {
  $('ed-kinds').replaceChildren(...kinds().map((k) =>
    el('button', { role: 'tab', class: `kind${draft[k].enabled ? ' on' : ''}`, id: `kind-${k}`, dataset: { kind: k },
      'aria-selected': String(k === kind), tabindex: k === kind ? 0 : -1, title: draft[k].enabled ? 'Posted' : 'Not posted' },
      `${meta(k).icon} ${meta(k).title}`, draft[k].enabled ? el('span', { class: 'tick', 'aria-label': 'on' }, ' ✓') : null)));
}

function drawDirty() {
  const d = dirty();
  $('ed-dirty').hidden = !d;
  $('ed-save').disabled = !d;
  $('ed-revert').disabled = !d;
}

function drawBulk() {
  const n = state.selection.size;
  const box = $('ed-bulk');
  box.hidden = !page || n < 2;
  if (box.hidden) return;
  const chosen = new Set([...box.querySelectorAll('[data-bulk-kind]:checked')].map((c) => c.dataset.bulkKind));
  if (!chosen.size) chosen.add(kind);
  $('ed-bulk-kinds').replaceChildren(...kinds().map((k) => el('label', { class: 'inline' },
    el('input', { type: 'checkbox', dataset: { bulkKind: k }, checked: chosen.has(k) }), ` ${meta(k).icon} ${meta(k).title}`)));
  $('ed-bulk-go').textContent = `Apply to ${plural('selected page', n)}…`;
}

// Takes a field's value from its control into the draft; redraws what depends on it.
function take(input) {
  if (input.id === 'ed-timezone') {
    zone = input.value.trim();
    return drawDirty();
  }
  const key = input.dataset.key;
  if (!key || !draft) return;
  const d = draft[kind];
  d[key] = input.type === 'checkbox' ? input.checked : input.type === 'number' && input.value !== '' && Number.isInteger(Number(input.value)) ? Number(input.value) : input.value;
  if (input.tagName === 'SELECT' || input.type === 'checkbox') {
    // Rows that show or hide, and labels that change with the mode.
    for (const [k, label, , when, hint] of fields(kind)) {
      const row = $('ed-form').querySelector(`[data-row="${k}"]`);
      if (!row) continue;
      row.hidden = when ? !when(d) : false;
      if (typeof label === 'function') $(`${fid(k)}-label`).textContent = label(d);
      if (typeof hint === 'function' && $(`${fid(k)}-hint`)) $(`${fid(k)}-hint`).textContent = hint(d);
    }
    if (key === 'enabled') drawKinds();
  }
  drawDirty();
}

export function init(element) {
  root = element;
  root.append(
    el('div', { id: 'ed-empty', class: 'empty muted' }, 'Pick a page on the left to edit what it posts. Ctrl-click or Shift-click pages to select several and apply settings to all of them.'),
    el('div', { id: 'ed-body', hidden: true },
      el('div', { class: 'ed-head' },
        el('div', { class: 'ed-title' }, el('h2', { id: 'ed-name' }), el('span', { id: 'ed-account', class: 'muted' })),
        el('span', { id: 'ed-dirty', class: 'dirty', hidden: true }, '● Unsaved changes'),
        el('button', { id: 'ed-revert', type: 'button' }, 'Revert'),
        el('button', { id: 'ed-save', class: 'primary', type: 'button' }, 'Save')),
      el('div', { class: 'field-row ed-zone' },
        el('label', { for: 'ed-timezone' }, 'Page time zone'),
        el('input', { type: 'search', id: 'ed-timezone', list: 'ed-zones', placeholder: 'The computer\'s (type to search, e.g. Asia/Karachi)', spellcheck: 'false', autocomplete: 'off' }),
        el('datalist', { id: 'ed-zones' }),
        el('p', { class: 'hint', id: 'ed-timezone-hint' }, 'Slot times and days are this Page\'s; Business Suite gets them in the computer\'s time.')),
      el('div', { id: 'ed-kinds', class: 'kinds', role: 'tablist', 'aria-label': 'Post kinds' }),
      el('div', { id: 'ed-form', class: 'ed-form' }),
      el('section', { id: 'ed-bulk', class: 'bulk', hidden: true, 'aria-label': 'Apply to selected pages' },
        el('h3', {}, 'Apply to the selected pages'),
        el('p', { class: 'hint' }, 'Copies the settings of the ticked kinds, as shown in this editor, to every selected page. Folders and Drive links stay as each page has them.'),
        el('div', { id: 'ed-bulk-kinds', class: 'bulk-kinds' }),
        el('div', { class: 'bulk-sched' },
          el('label', { class: 'inline' }, el('input', { type: 'checkbox', id: 'ed-bulk-sched' }), ' Also set the schedule start:'),
          el('label', { for: 'ed-bulk-date' }, 'first day'), el('input', { type: 'date', id: 'ed-bulk-date' }),
          el('label', { for: 'ed-bulk-days' }, 'days per run'), el('input', { type: 'number', id: 'ed-bulk-days', min: 1, step: 1, value: '1' })),
        el('label', { class: 'inline' }, el('input', { type: 'checkbox', id: 'ed-bulk-zone' }), ' Also give them this page\'s time zone'),
        el('button', { id: 'ed-bulk-go', type: 'button' }, 'Apply…'))));

  root.addEventListener('input', (e) => take(e.target));
  root.addEventListener('change', (e) => take(e.target));
  root.addEventListener('click', async (e) => {
    const t = e.target.closest('button');
    if (!t) return;
    if (t.dataset.kind) return showKind(t.dataset.kind);
    if (t.dataset.pick) return pick(t);
    if (t.id === 'ed-save') return save(t);
    if (t.id === 'ed-revert') return load(page.id);
    if (t.id === 'ed-bulk-go') return bulk(t);
  });
  root.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key === 's' && dirty()) {
      e.preventDefault();
      save($('ed-save'));
    }
    const tab = e.target.closest('[data-kind]');
    if (tab && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
      const ks = kinds();
      const next = ks[(ks.indexOf(kind) + (e.key === 'ArrowRight' ? 1 : ks.length - 1)) % ks.length];
      showKind(next);
      $(`kind-${next}`).focus();
    }
  });
  on('open', (_, pageId) => load(pageId));
  // Folders…, an import, a bulk apply or a settled file change pages behind the editor: an
  // editor without changes shows the page afresh (one with changes keeps them; Save then
  // sends only those, and the host refuses what was also changed elsewhere).
  on('snapshot', () => { if (page && !dirty()) reloadIfChanged(page.id); });
  setLeaveGuard(leave);
}

function showKind(k) {
  kind = k;
  drawKinds();
  drawForm();
}

async function pick(button) {
  const r = await act(button, button.dataset.pick);
  if (r.ok && r.path) {
    const input = $(fid(button.dataset.for));
    input.value = r.path;
    take(input);
  } else if (r.ok) {
    showNote(button, 'No picker on this system (or nothing chosen): type the path instead.', 'muted');
  }
}

// Asked before another page opens: true when the editor may let its page go.
async function leave() {
  if (!dirty()) return true;
  const choice = await ask({
    title: 'Unsaved changes',
    text: `“${page.name}” has changes that are not saved.`,
    buttons: [['Keep editing', 'stay'], ['Discard', 'discard', 'danger'], ['Save', 'save', 'primary']],
  });
  if (choice === 'save') return save($('ed-save'));
  return choice === 'discard';
}

async function load(pageId) {
  const r = await call('get_page', pageId);
  if (!r.ok || r.value === null) {
    page = null;
    render(state);
    if (!r.ok) showNote($('ed-empty'), r.reason);
    return;
  }
  page = r;
  draft = JSON.parse(JSON.stringify(r.settings));
  saved = JSON.stringify(draft);
  zone = savedZone = r.timezone || '';
  $('ed-timezone').value = zone;
  loadZones();
  loaded = JSON.parse(saved);
  if (!kind || !draft[kind]) kind = kinds().find((k) => draft[k] && draft[k].enabled) || kinds()[0];
  $('ed-name').textContent = page.name;
  $('ed-account').textContent = page.account ? `in ${page.account}` : '';
  $('ed-form').dataset.page = '';  // a fresh load always redraws the form
  render(state);
}

// Integers as the host stores them; what is no number goes as typed (the host refuses it and
// says which setting takes what).
function typed(settings) {
  const out = {};
  for (const [k, v] of Object.entries(settings)) {
    if (k in INT_DEFAULTS && v !== '' && Number.isFinite(Number(v))) out[k] = Math.max(0, Math.trunc(Number(v)));
    else out[k] = v;
  }
  return out;
}

// Numbers as typed, not clamped here: the host clamps them and says what it changed.
function asNumbers(settings) {
  const out = {};
  for (const [k, v] of Object.entries(settings)) {
    out[k] = k in INT_DEFAULTS && v !== '' && Number.isFinite(Number(v)) ? Number(v) : v;
  }
  return out;
}

// "reel per_day -3 → 0; reel sched_days not stored": what the host stored differently.
function saveReport(r) {
  const shown = (v) => (typeof v === 'string' ? `"${v}"` : String(v));
  return [
    ...(r.changed || []).map((c) => `${c.kind} ${c.setting} ${shown(c.given)} → ${shown(c.stored)}`),
    ...(r.ignored || []).map((c) => `${c.kind} ${c.setting} not stored`),
  ].join('; ');
}

// The searchable list of zones, asked of the host once.
async function loadZones() {
  if (zonesLoaded) return;
  zonesLoaded = true;
  const r = await call('time_zones');
  if (!r.ok) return;
  $('ed-zones').replaceChildren(...(r.zones || []).map((z) => el('option', { value: z })));
  if (r.computer) $('ed-timezone').placeholder = `The computer's: ${r.computer} (type to search)`;
  if (!r.supported) $('ed-timezone-hint').textContent = 'This computer\'s build knows no time zones: every Page posts in the computer\'s time.';
}

// Shows the page as stored when it changed since it was loaded (the draft has no changes).
async function reloadIfChanged(pageId) {
  const r = await call('get_page', pageId);
  if (!r.ok || r.value === null || !page || page.id !== pageId || dirty()) return;
  if (JSON.stringify(r.settings) !== saved || (r.timezone || '') !== savedZone) load(pageId);
}

// The settings the user changed, per kind, and the values they had when loaded.
function changes() {
  const sending = {};
  const base = {};
  for (const k of kinds()) {
    const now = asNumbers(draft[k]);
    for (const [key, v] of Object.entries(now)) {
      const was = loaded[k] ? loaded[k][key] : undefined;
      if (JSON.stringify(v) === JSON.stringify(was) || JSON.stringify(draft[k][key]) === JSON.stringify(was)) continue;
      if (!sending[k]) sending[k] = {};
      if (!base[k]) base[k] = {};
      sending[k][key] = v;
      base[k][key] = was ?? null;
    }
  }
  return { sending, base };
}

async function save(button) {
  if (zone !== savedZone) {
    const z = await act(button, 'set_page_timezone', page.id, zone);
    if (!z.ok) return false;
    zone = savedZone = z.timezone || '';
    $('ed-timezone').value = zone;
  }
  const { sending, base } = changes();
  const r = await act(button, 'save_page', page.id, sending, base);
  if (!r.ok) {
    if (r.changed_elsewhere) {
      const choice = await ask({
        title: 'Changed elsewhere',
        text: `“${page.name}” was changed elsewhere (Folders…, an import or Apply) since it was opened: saving would overwrite that. Reload the page? Your changes here are dropped.`,
        buttons: [['Keep editing', false], ['Reload', true, 'primary']],
      });
      if (choice) await load(page.id);
    }
    return false;
  }
  const report = saveReport(r);
  // Reload so that the editor shows what was stored (trimmed paths, clamped numbers).
  const again = await call('get_page', page.id);
  if (again.ok && again.value !== null) {
    draft = JSON.parse(JSON.stringify(again.settings));
    saved = JSON.stringify(draft);
    loaded = JSON.parse(saved);
    drawForm();
    drawKinds();
  }
  drawDirty();
  if (report) showNote(button, `Saved, with changes: ${report}.`, 'amber');
  else showNote(button, 'Saved.', 'green');
  return true;
}

async function bulk(button) {
  const ids = [...state.selection];
  const chosen = [...root.querySelectorAll('[data-bulk-kind]:checked')].map((c) => c.dataset.bulkKind);
  if (!chosen.length) return showNote(button, 'Tick at least one kind to apply.');
  const fieldsOut = {};
  for (const k of chosen) {
    for (const [key, v] of Object.entries(typed(draft[k]))) if (!PER_PAGE.has(key)) fieldsOut[`${k}_${key}`] = v;
    if ($('ed-bulk-sched').checked) {
      fieldsOut[`${k}_sched_date`] = $('ed-bulk-date').value;
      fieldsOut[`${k}_sched_days`] = Math.max(1, Math.trunc(Number($('ed-bulk-days').value)) || 1);
    }
  }
  // Each name with its account: same-named pages of two accounts stay apart.
  if ($('ed-bulk-zone').checked) fieldsOut.timezone = zone;
  const names = ids.map((i) => {
    const hit = state.pagesById.get(i);
    return hit ? `${hit.page.name}${hit.account ? ` (${hit.account.name})` : ''}` : i;
  });
  const list = names.slice(0, 5).join(', ') + (names.length > 5 ? `, and ${names.length - 5} more` : '');
  const yes = await ask({
    title: 'Apply to selected pages',
    text: `Change the ${chosen.map((k) => meta(k).title).join(', ')} settings on ${plural('page', ids.length)}: ${list}?`,
    buttons: [['Cancel', false], [`Change ${plural('page', ids.length)}`, true, 'primary']],
  });
  if (!yes) return;
  const r = await act(button, 'bulk_apply', ids, fieldsOut);
  if (r.ok) {
    showNote(button, `${plural('page', r.count)} changed.`, 'green');
    if (ids.includes(page.id)) await afterApply(chosen);
  }
}

// The applied kinds of the open page are stored now: they are no unsaved changes any more
// (a folder or Drive link changed here still is, as Apply leaves those per page).
async function afterApply(chosen) {
  const again = await call('get_page', page.id);
  if (!again.ok || again.value === null) return;
  if (!dirty()) return load(page.id);
  for (const k of chosen)
    for (const [key, v] of Object.entries(again.settings[k] || {}))
      if (!PER_PAGE.has(key) && loaded[k]) {
        loaded[k][key] = v;
        if (JSON.stringify(typed(draft[k])[key]) === JSON.stringify(v)) draft[k][key] = v;
      }
  saved = JSON.stringify(loaded);
  drawDirty();
}

export function render(st) {
  if (page && !st.pagesById.has(page.id) && st.snapshot) page = null;  // removed meanwhile
  $('ed-empty').hidden = !!page;
  $('ed-body').hidden = !page;
  if (!page) return;
  if ($('ed-form').dataset.page !== page.id || $('ed-form').dataset.kind !== kind) {
    drawKinds();
    drawForm();
  }
  drawDirty();
  drawBulk();
}
