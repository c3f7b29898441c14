// Setting up many pages at once: folders by the pages' names (`apply_folder_pattern`) and
// the pages as a spreadsheet (`export_pages`, `import_pages`). Each asks the host what would
// change, shows that list, and changes nothing before the user confirms it.
import { act, showNote } from './bridge.js';
import { el, plural } from './dom.js';
import { ask, modal } from './dialogs.js';
import { kindRows, refresh, state } from './state.js';

const SHOWN_ROWS = 300;  // rows listed in a dialog; the rest is counted

// A page's name with its account beside it: same-named pages of two accounts stay apart.
export function pageLabel(pageId, name) {
  const hit = state.pagesById.get(pageId);
  const account = hit && hit.account ? hit.account.name : '';
  return [el('strong', {}, name || pageId), account ? el('span', { class: 'muted page-account' }, ` (${account})`) : null];
}

// The folders that more than one page would post from after the change: folder -> names.
function sharedFolders(r) {
  const by = new Map();
  for (const m of r.matched) {
    const key = m.folder.replace(/[\\/]+$/, '');
    if (!by.has(key)) by.set(key, []);
    by.get(key).push(m);
  }
  return [...by.entries()].filter(([, ms]) => ms.length > 1);
}

// A path field with a Browse… button that fills it from the host's picker.
function pathField(id, label, picker, placeholder, fill) {
  const input = el('input', { type: 'text', id, placeholder, spellcheck: 'false', 'aria-label': label });
  const browse = el('button', { type: 'button', class: 'mini', id: `${id}-browse` }, 'Browse…');
  browse.addEventListener('click', async () => {
    const r = await act(browse, picker);
    if (r.ok && r.path) input.value = fill ? fill(r.path) : r.path;
    else if (r.ok) showNote(browse, 'No picker on this system (or nothing chosen): type the path instead.', 'muted');
  });
  return { input, row: el('label', { class: 'field' }, el('span', {}, label), el('span', { class: 'path' }, input, browse)) };
}

function listed(rows, draw, empty) {
  if (!rows.length) return el('p', { class: 'muted' }, empty);
  const items = rows.slice(0, SHOWN_ROWS).map(draw);
  const more = rows.length > SHOWN_ROWS ? el('li', { class: 'muted' }, `and ${rows.length - SHOWN_ROWS} more`) : null;
  return el('ul', { class: 'change-list' }, items, more);
}

// Folders by pattern for the selected pages.
export function openFolderPattern(ids) {
  const kind = el('select', { id: 'fp-kind', 'aria-label': 'Post type' },
    kindRows().filter((r) => r.media !== 'none').map((r) => el('option', { value: r.name }, r.plural)));
  const root = pathField('fp-root', 'Folder holding one sub-folder per page', 'pick_folder', '/path/to/pages');
  const create = el('input', { type: 'checkbox', id: 'fp-create' });
  const turnOn = el('input', { type: 'checkbox', id: 'fp-enable', checked: true });
  const result = el('div', { id: 'fp-result', class: 'change-box', 'aria-live': 'polite' });
  const check = el('button', { type: 'submit', id: 'fp-check' }, 'Preview');
  const apply = el('button', { type: 'button', id: 'fp-apply', class: 'primary', disabled: true }, 'Apply');
  const form = el('form', { id: 'folder-pattern' },
    el('h3', {}, `Folders by page name · ${plural('page', ids.length)}`),
    el('p', { class: 'hint' }, 'Each selected page takes the sub-folder named like it (letter case, blanks and characters a file name cannot hold do not count) as its source folder for the chosen post type.'),
    el('label', { class: 'field' }, el('span', {}, 'Post type'), kind),
    root.row,
    el('label', { class: 'inline' }, create, ' Create the missing folders (inside that folder)'),
    el('label', { class: 'inline' }, turnOn, ' Turn the post type on for the pages that get a folder (a type that is off posts nothing)'),
    result,
    el('div', { class: 'dialog-buttons' }, el('button', { type: 'button', onclick: () => dlg.close() }, 'Cancel'), check, apply));
  const dlg = modal(form);
  dlg.id = 'folder-pattern-dialog';
  dlg.classList.add('wide');
  let checkedFor = null;
  let lastCheck = null;
  const args = () => [ids, kind.value, root.input.value];
  const stale = () => { apply.disabled = true; checkedFor = null; };
  kind.addEventListener('change', stale);
  root.input.addEventListener('input', stale);
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const r = await act(check, 'apply_folder_pattern', ...args(), false, false);
    if (!r.ok) return;
    checkedFor = JSON.stringify(args());
    lastCheck = r;
    drawPattern(result, r);
    const creatable = r.unmatched.filter((u) => u.create).length;
    const changing = r.matched.filter((m) => !m.unchanged).length;
    apply.disabled = !(changing || (create.checked && creatable));
    apply.textContent = `Apply to ${plural('page', changing + (create.checked ? creatable : 0))}`;
  });
  create.addEventListener('change', () => { if (checkedFor) form.requestSubmit(check); });
  apply.addEventListener('click', async () => {
    if (checkedFor !== JSON.stringify(args())) return;
    const shared = lastCheck ? sharedFolders(lastCheck) : [];
    if (shared.length) {
      const names = shared.slice(0, 5).map(([folder, ms]) => `${folder}: ${ms.map((m) => pageName(m)).join(', ')}`).join('; ');
      const share = await ask({
        title: 'Pages would share a folder',
        text: `${plural('folder', shared.length)} would be the source of more than one page, and each page would post the same files: ${names}${shared.length > 5 ? ' …' : ''}. Share them anyway?`,
        buttons: [['Cancel', false], ['Share anyway', true, 'danger']],
      });
      if (!share) return;
    }
    const r = await act(apply, 'apply_folder_pattern', ...args(), true, create.checked);
    if (!r.ok) return;
    if (turnOn.checked) {
      const ids2 = (lastCheck ? lastCheck.matched.map((m) => m.page_id) : []).concat(
        create.checked && lastCheck ? lastCheck.unmatched.filter((u) => u.create).map((u) => u.page_id) : []);
      if (ids2.length) await act(apply, 'bulk_apply', ids2, { [`${kind.value}_enabled`]: true });
    }
    await refresh();
    dlg.close();
    const made = r.created ? `, ${plural('folder', r.created)} created` : '';
    showNote(null, `${plural('page', r.changed)} got a folder${made}.${r.errors.length ? ` Not created: ${r.errors.join('; ')}` : ''}`, r.errors.length ? 'red' : 'green');
  });
  root.input.focus();
}

const pageName = (m) => {
  const hit = state.pagesById.get(m.page_id);
  return `${m.name || m.page_id}${hit && hit.account ? ` (${hit.account.name})` : ''}`;
};

function drawPattern(box, r) {
  const shared = new Set(sharedFolders(r).flatMap(([, ms]) => ms.map((m) => m.page_id)));
  box.replaceChildren(
    el('h4', {}, `${r.matched.length} matched`),
    shared.size ? el('p', { class: 'tone-amber', id: 'fp-shared' },
      `${plural('page', shared.size)} would share a folder with another page (marked ⚠): each would post the same files.`) : null,
    listed(r.matched, (m) => el('li', { class: m.unchanged ? 'muted' : null, ...(shared.has(m.page_id) ? { dataset: { shared: '1' } } : {}) },
      shared.has(m.page_id) ? el('span', { class: 'tone-amber', title: 'Shares this folder with another page' }, '⚠ ') : null,
      ...pageLabel(m.page_id, m.name), ' → ', el('code', {}, m.folder),
      m.unchanged ? ' (already)' : m.current ? el('span', { class: 'muted' }, ` (was ${m.current})`) : null), 'No page matched a folder.'),
    el('h4', {}, `${r.unmatched.length} not matched`),
    listed(r.unmatched, (u) => el('li', {},
      ...pageLabel(u.page_id, u.name), ': ', u.reason,
      u.create ? el('span', { class: 'muted' }, ` — can create ${u.create}`) : null), 'Every page matched.'));
}

// Export: every page to a CSV sheet.
export function openExport(control) {
  const stamp = new Date().toISOString().slice(0, 10);
  const file = pathField('sheet-out', 'Save the sheet as', 'pick_folder', '/path/to/pages.csv',
    (folder) => `${folder.replace(/[\\/]+$/, '')}/quintvale-pages-${stamp}.csv`);
  const go = el('button', { type: 'submit', class: 'primary', id: 'sheet-export-go' }, 'Export');
  const form = el('form', { id: 'sheet-export' },
    el('h3', {}, 'Export pages'),
    el('p', { class: 'hint' }, 'Writes every page with its settings, one column per setting, as CSV (UTF-8) for a spreadsheet. Page tokens are not written.'),
    file.row,
    el('div', { class: 'dialog-buttons' }, el('button', { type: 'button', onclick: () => dlg.close() }, 'Cancel'), go));
  const dlg = modal(form);
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const r = await act(go, 'export_pages', file.input.value);
    if (!r.ok) return;
    dlg.close();
    showNote(control, `${plural('page', r.count)} written to ${r.path}.`, 'green');
  });
  file.input.focus();
}

const shown = (v) => (v === '' ? '(empty)' : String(v));

// Import: a sheet read back, its changes listed, applied only on confirmation.
export function openImport(control) {
  const file = pathField('sheet-in', 'Sheet to read', 'pick_file', '/path/to/pages.csv');
  const result = el('div', { id: 'sheet-result', class: 'change-box', 'aria-live': 'polite' });
  const check = el('button', { type: 'submit', id: 'sheet-check' }, 'Check');
  const apply = el('button', { type: 'button', class: 'primary', id: 'sheet-apply', disabled: true }, 'Apply');
  const form = el('form', { id: 'sheet-import' },
    el('h3', {}, 'Import pages'),
    el('p', { class: 'hint' }, 'Reads a sheet made by Export (rows found by page_id). Nothing changes until you press Apply.'),
    file.row, result,
    el('div', { class: 'dialog-buttons' }, el('button', { type: 'button', onclick: () => dlg.close() }, 'Cancel'), check, apply));
  const dlg = modal(form);
  dlg.classList.add('wide');
  let checked = null;
  file.input.addEventListener('input', () => { apply.disabled = true; checked = null; });
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const r = await act(check, 'import_pages', file.input.value, false);
    if (!r.ok) return;
    checked = file.input.value;
    // el() skips the parts that are absent; replaceChildren alone would write them as "null".
    result.replaceChildren(el('div', {},
      el('h4', {}, `${plural('change', r.changes.length)} in ${plural('row', r.rows)}`),
      listed(r.changes, (c) => el('li', {}, ...pageLabel(c.page_id, c.name), ` · ${c.column}: `,
        el('span', { class: 'muted' }, shown(c.from)), ' → ', shown(c.to)), 'Nothing to change: the pages already have these settings.'),
      r.refused.length ? el('h4', { class: 'tone-red' }, `${plural('cell', r.refused.length)} refused`) : null,
      r.refused.length ? listed(r.refused, (x) => el('li', {}, `Row ${x.row}${x.page_id ? ` (${x.page_id})` : ''}: ${x.reason}`,
        x.value ? el('span', { class: 'muted' }, ` — “${x.value}”`) : null), '') : null,
      r.unknown_pages.length ? el('h4', { class: 'tone-amber' }, `${plural('row', r.unknown_pages.length)} with an unknown page id`) : null,
      r.unknown_pages.length ? listed(r.unknown_pages, (u) => el('li', {}, `Row ${u.row}: ${u.page_id}`), '') : null));
    apply.disabled = !r.changes.length;
    apply.textContent = r.changes.length ? `Apply ${plural('change', r.changes.length)}` : 'Apply';
  });
  apply.addEventListener('click', async () => {
    if (checked !== file.input.value) return;
    const r = await act(apply, 'import_pages', checked, true);
    if (!r.ok) return;
    await refresh();
    dlg.close();
    showNote(control, `${plural('change', r.changes.length)} stored.`, 'green');
  });
  file.input.focus();
}
