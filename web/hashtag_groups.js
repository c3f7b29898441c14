// Settings' hashtag groups: named hashtag texts that any page's hashtags (and first
// comments) put in with #{group:name}. One line a group, "name: #tags"; Save stores them all.
import { act } from './bridge.js';
import { $, el } from './dom.js';

let shown = '';  // the groups as last drawn (JSON text)

export function groupsBlock() {
  return [
    el('h2', {}, 'Hashtag groups'),
    el('p', { class: 'hint' }, 'One group a line, as name: #tags. A page\'s hashtags use a group with #{group:name}; {one|two} picks one per post.'),
    el('textarea', { id: 'tag-groups', rows: 4, spellcheck: 'false', 'aria-label': 'Hashtag groups', placeholder: 'food: #pizza #pasta {#yum|#tasty}' }),
    el('div', { class: 'links' }, el('button', { id: 'tag-groups-save' }, 'Save groups')),
  ];
}

// "name: text" lines as the map the host stores; a line without ":" is left out.
function parse(text) {
  const out = {};
  for (const line of text.split('\n')) {
    const at = line.indexOf(':');
    if (at > 0) out[line.slice(0, at).trim()] = line.slice(at + 1).trim();
  }
  return out;
}

export function initGroups() {
  $('tag-groups-save').addEventListener('click', async (e) => {
    const r = await act(e.currentTarget, 'set_hashtag_groups', parse($('tag-groups').value));
    if (r.ok) drawGroups(r.hashtag_groups, true);
  });
}

export function drawGroups(groups, force = false) {
  const text = JSON.stringify(groups || {});
  if (!force && text === shown) return;
  shown = text;
  $('tag-groups').value = Object.entries(groups || {}).map(([k, v]) => `${k}: ${v}`).join('\n');
}
