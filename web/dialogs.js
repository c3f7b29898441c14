// The window's dialogs: a question with buttons, a one-line text question, Add account and
// Create pages. Each is a modal <dialog>; Escape counts as its cancel.
import { act, call } from './bridge.js';
import { $, el } from './dom.js';
import { refresh, state } from './state.js';

// A modal dialog around the content, removed from the page when it closes.
export function modal(...content) {
  const dlg = el('dialog', { class: 'dialog' }, ...content);
  document.body.append(dlg);
  dlg.addEventListener('close', () => dlg.remove());
  dlg.showModal();
  return dlg;
}

// ask({title, text, buttons: [[label, value, class], ...]}) -> the pressed button's value,
// or the first button's value on Escape.
export function ask({ title, text, buttons }) {
  return new Promise((resolve) => {
    let answer = buttons[0][1];
    const row = el('div', { class: 'dialog-buttons' }, buttons.map(([label, value, cls]) =>
      el('button', { class: cls || null, onclick: () => { answer = value; dlg.close(); } }, label)));
    const dlg = modal(el('h3', {}, title), el('p', {}, text), row);
    dlg.addEventListener('close', () => resolve(answer));
    // Enter must never confirm a removal by accident: then the first (safe) button has focus.
    const risky = buttons.some(([, , cls]) => cls === 'danger');
    (risky ? row.firstElementChild : row.lastElementChild).focus();
  });
}

// askText({title, label, value, ok}) -> the typed text, or null when cancelled.
export function askText({ title, label, value, ok }) {
  return new Promise((resolve) => {
    let answer = null;
    const input = el('input', { type: 'text', value: value || '', 'aria-label': label });
    const form = el('form', { method: 'dialog' },
      el('h3', {}, title), el('label', { class: 'field' }, el('span', {}, label), input),
      el('div', { class: 'dialog-buttons' },
        el('button', { type: 'button', onclick: () => dlg.close() }, 'Cancel'),
        el('button', { class: 'primary', type: 'submit' }, ok)));
    form.addEventListener('submit', () => { answer = input.value; });
    const dlg = modal(form);
    dlg.addEventListener('close', () => resolve(answer));
    input.select();
  });
}

// Add account: the label, then a browser opens for a login by hand; "✅ Fetch pages &
// finish" reads the pages, Cancel drops the account. The tree redraws when the task ends.
export function openAddAccount() {
  const label = el('input', { type: 'text', id: 'add-label', placeholder: 'e.g. Ayesha Khan', 'aria-label': 'Account label' });
  const start = el('button', { class: 'primary', id: 'add-start', type: 'submit' }, 'Open login browser');
  const finish = el('button', { class: 'primary', id: 'add-finish', type: 'button', hidden: true }, '✅ Fetch pages & finish');
  const cancel = el('button', { id: 'add-cancel', type: 'button' }, 'Cancel');
  const step = el('p', { class: 'step' },
    'A browser window opens on a new profile for this account. Log in there by hand (do any VPN or extra step too); the login stays saved in that profile.');
  let started = false;
  const form = el('form', { id: 'add-account-form' },
    el('h3', {}, 'Add account'),
    el('label', { class: 'field' }, el('span', {}, 'Account label'), label),
    step,
    el('div', { class: 'dialog-buttons' }, cancel, start, finish));
  const dlg = modal(form);
  dlg.id = 'add-account';
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    if (started) return;
    const r = await act(start, 'add_account', label.value);
    if (!r.ok) return;
    started = true;
    label.disabled = true;
    start.hidden = true;
    finish.hidden = false;
    step.textContent = 'The login browser is open. Log in there by hand, then press “✅ Fetch pages & finish” here: the browser closes and the account\'s pages are read. They appear on the left when that is done.';
    finish.focus();
  });
  finish.addEventListener('click', async () => {
    const r = await act(finish, 'add_account_finish');
    if (r.ok) dlg.close();
  });
  const doCancel = async () => {
    if (started) await call('add_account_cancel');
    started = false;
    dlg.close();
  };
  cancel.addEventListener('click', doCancel);
  dlg.addEventListener('cancel', (e) => {
    e.preventDefault();
    doCancel();
  });
  label.focus();
}

// The categories the page-creation form commonly offers; any other it suggests works too.
const PAGE_CATEGORIES = ['Digital creator', 'Video creator', 'Blogger', 'Personal blog',
  'Entertainment website', 'Just for fun', 'Public figure', 'Community', 'Media', 'Musician/band',
  'Product/service', 'Website', 'Art', 'Comedian'];
// The category chosen last (the next dialog offers it again).
let lastCategory = PAGE_CATEGORIES[0];

// Create pages: one page name per line for one account, and the category they get.
export function openCreatePages(accountId) {
  const accounts = ((state.snapshot && state.snapshot.accounts) || []).filter((a) => a.id !== 'manual');
  const pick = el('select', { id: 'create-account', 'aria-label': 'Account' },
    accounts.map((a) => el('option', { value: a.id, selected: a.id === accountId }, a.name)));
  const names = el('textarea', { id: 'create-names', rows: 6, placeholder: 'One page name per line', 'aria-label': 'Page names' });
  const category = el('input', { id: 'create-category', list: 'create-categories', required: true, value: lastCategory,
    maxlength: 100, pattern: '.*\\S.*', autocomplete: 'off', 'aria-label': 'Category' });
  const suggestions = el('datalist', { id: 'create-categories' }, PAGE_CATEGORIES.map((c) => el('option', { value: c })));
  const go = el('button', { class: 'primary', id: 'create-go', type: 'submit' }, 'Create pages');
  const form = el('form', {},
    el('h3', {}, 'Create pages'),
    el('label', { class: 'field' }, el('span', {}, 'Account'), pick),
    el('label', { class: 'field' }, el('span', {}, 'Page names, one per line'), names),
    el('label', { class: 'field' }, el('span', {}, 'Category (one the form suggests)'), category, suggestions),
    el('p', { class: 'muted' }, 'The pages are created in that account\'s browser (hidden unless “Show browser” is on) and then read into the tree.'),
    el('div', { class: 'dialog-buttons' }, el('button', { type: 'button', onclick: () => dlg.close() }, 'Cancel'), go));
  const dlg = modal(form);
  dlg.id = 'create-pages';
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const acc = accounts.find((a) => a.id === pick.value);
    const job = { account_id: pick.value, name: acc ? acc.name : pick.value, names: names.value.split('\n'), category: category.value.trim() };
    const r = await act(go, 'create_pages', [job]);
    if (r.ok) {
      lastCategory = job.category;
      dlg.close();
    }
  });
  (accountId ? names : pick).focus();
}

// The tree's toolbar: Add account, Check accounts, Create pages.
export function initToolbar(bar) {
  bar.addEventListener('click', async (e) => {
    const t = e.target.closest('button');
    if (!t) return;
    if (t.id === 'btn-add-account') openAddAccount();
    else if (t.id === 'btn-check') await act(t, 'check_accounts');
    else if (t.id === 'btn-create') openCreatePages(null);
    else if (t.id === 'btn-reload') await refresh();
  });
  $('btn-add-account').title = 'Log in to a new account in its own browser';
}
