// Settings › Notices: where a run that needs the user is told (webhook, Telegram, e-mail;
// the desktop switch sits with the other settings) and the daily digest. Secrets never come
// back from the host: a secret field left empty keeps the stored one, and its placeholder
// says whether one is set.
import { act } from './bridge.js';
import { $, el } from './dom.js';

const field = (id, label, attrs = {}) =>
  el('div', { class: 'notice-field' }, el('label', { for: id }, label), el('input', { id, ...attrs }));

export function noticesBlock() {
  return [
    el('h2', {}, 'Notices'),
    el('p', { class: 'hint' }, 'Be told when a run leaves files not posted or held unconfirmed, meets a changed site, or an account needs you — one notice per run, naming the pages, files and reasons. Webhook addresses must be https.'),
    el('div', { id: 'notices', class: 'notices-grid' },
      el('fieldset', {}, el('legend', {}, 'Webhook (Slack, Discord, your own)'),
        field('nt-webhook', 'Address', { type: 'url', placeholder: 'https://hooks.slack.com/services/…', autocomplete: 'off' }),
        el('button', { id: 'nt-webhook-clear', class: 'mini', type: 'button' }, 'Remove')),
      el('fieldset', {}, el('legend', {}, 'Telegram'),
        field('nt-tg-token', 'Bot token', { type: 'password', autocomplete: 'off', placeholder: '123456789:AA…' }),
        field('nt-tg-chat', 'Chat id', { placeholder: '-1001234567890' }),
        el('button', { id: 'nt-tg-clear', class: 'mini', type: 'button' }, 'Remove')),
      el('fieldset', {}, el('legend', {}, 'E-mail (SMTP)'),
        field('nt-mail-server', 'Server', { placeholder: 'smtp.example.com' }),
        field('nt-mail-port', 'Port', { type: 'number', min: 1, max: 65535, placeholder: '587', title: '587: STARTTLS; 465: SMTPS' }),
        field('nt-mail-user', 'User name', { autocomplete: 'off' }),
        field('nt-mail-password', 'Password', { type: 'password', autocomplete: 'off' }),
        field('nt-mail-from', 'From', { type: 'email', placeholder: 'me@example.com' }),
        field('nt-mail-to', 'To', { placeholder: 'you@example.com, boss@example.com' }),
        el('button', { id: 'nt-mail-clear', class: 'mini', type: 'button' }, 'Remove')),
      el('fieldset', {}, el('legend', {}, 'Daily digest'),
        field('nt-digest', 'Send at (empty: none)', { type: 'time' }),
        el('p', { class: 'hint' }, 'Per page: posted, failed and held in the last 24 hours, and the next post.'))),
    el('div', { class: 'links' },
      el('button', { id: 'nt-save', class: 'primary' }, 'Save notices'),
      el('button', { id: 'nt-test' }, 'Send a test notice')),
    el('ul', { id: 'nt-results', class: 'notice-results', role: 'status', hidden: true }),
  ];
}

const value = (id) => $(id).value.trim();

function settingsFromForm() {
  const s = { digest: value('nt-digest') };
  if (value('nt-webhook')) s.webhook = value('nt-webhook');
  const tg = { chat_id: value('nt-tg-chat') };
  if (value('nt-tg-token')) tg.token = value('nt-tg-token');
  if (tg.token || tg.chat_id) s.telegram = tg;
  if (value('nt-mail-server')) {
    s.email = { server: value('nt-mail-server'), user: value('nt-mail-user'), from: value('nt-mail-from'), to: value('nt-mail-to') };
    if (value('nt-mail-port')) s.email.port = Number(value('nt-mail-port'));
    if ($('nt-mail-password').value) s.email.password = $('nt-mail-password').value;
  }
  return s;
}

function showResults(r) {
  const list = $('nt-results');
  const rows = Array.isArray(r.results) ? r.results : [];
  list.replaceChildren(...rows.map((x) => el('li', { class: x.ok ? 'tone-green' : 'tone-red' },
    `${x.ok ? '✓' : '✗'} ${x.channel}${x.ok ? ': sent' : `: ${x.error || 'failed'}`}`)));
  list.hidden = !rows.length;
}

async function save(control, settings) {
  const r = await act(control, 'set_notices', settings);
  if (r.ok) {
    draw(r.notices);
    for (const id of ['nt-webhook', 'nt-tg-token', 'nt-mail-password']) $(id).value = '';
  }
  return r;
}

export function initNotices(root) {
  root.addEventListener('click', async (e) => {
    const t = e.target.closest('button');
    if (!t) return;
    if (t.id === 'nt-save') await save(t, settingsFromForm());
    else if (t.id === 'nt-webhook-clear') await save(t, { webhook: '' });
    else if (t.id === 'nt-tg-clear') await save(t, { telegram: null });
    else if (t.id === 'nt-mail-clear') await save(t, { email: null });
    else if (t.id === 'nt-test') {
      $('nt-results').hidden = true;
      showResults(await act(t, 'test_notice'));
    }
  });
}

let drawnOnce = false;

// Draws the stored settings; fields the user is typing in stay as they are.
export function draw(n) {
  if (!n) return;
  const put = (id, v) => { if (document.activeElement !== $(id)) $(id).value = v ?? ''; };
  $('nt-webhook').placeholder = n.webhook_set ? `set (${n.webhook_host}) — type a new address to replace it` : 'https://hooks.slack.com/services/…';
  $('nt-tg-token').placeholder = n.telegram && n.telegram.token_set ? 'set — type a new token to replace it' : '123456789:AA…';
  $('nt-mail-password').placeholder = n.email && n.email.password_set ? 'set — type to replace it' : '';
  if (!drawnOnce || !$('notices').contains(document.activeElement)) {
    put('nt-tg-chat', n.telegram && n.telegram.chat_id);
    const m = n.email || {};
    put('nt-mail-server', m.server);
    put('nt-mail-port', m.server ? m.port : '');
    put('nt-mail-user', m.user);
    put('nt-mail-from', m.from);
    put('nt-mail-to', (m.to || []).join(', '));
    put('nt-digest', n.digest);
    drawnOnce = true;
  }
  $('nt-webhook-clear').hidden = !n.webhook_set;
  $('nt-tg-clear').hidden = !(n.telegram && (n.telegram.token_set || n.telegram.chat_id));
  $('nt-mail-clear').hidden = !(n.email && n.email.server);
}
