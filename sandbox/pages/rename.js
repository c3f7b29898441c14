// The "rename" switch: the site changes a control's label without notice. Its value lists
// "composer:Old label=New label" pairs separated by ";" (composer: reel, post, story,
// launcher, page for the Page creation form, or list for the heading of the list of the
// user's Pages), e.g. "reel:Share=Go live;post:Publish=Post now;reel:Next=Continue;page:Create
// Page=Make Page;list:Pages you manage=Managed Pages". Every button of that composer whose whole text (or aria-label) is the old label is renamed,
// also when the composer writes the old label again later.
(function () {
  const rules = (QV.c && QV.c.rename) || '';
  const pairs = [];
  for (const part of rules.split(';')) {
    const m = /^\s*(reel|post|story|launcher|page|list)\s*:\s*([^=]+?)\s*=\s*(.+?)\s*$/.exec(part);
    if (m) pairs.push({scope: m[1], from: m[2], to: m[3]});
  }
  if (!pairs.length) return;
  const scopes = {'Create reel': 'reel', 'Create post': 'post', 'Create story': 'story'};
  function scopeOf(el) {
    if (el.closest('.create-page')) return 'page';
    if (el.closest('main.pages')) return 'list';
    const panel = el.closest('.composer[aria-label]');
    return panel ? scopes[panel.getAttribute('aria-label')] || '' : 'launcher';
  }
  function renameAll() {
    for (const b of document.querySelectorAll('button, [role="button"], main.pages h1')) {
      const scope = scopeOf(b);
      const text = b.textContent.trim();
      const label = b.getAttribute('aria-label');
      for (const p of pairs) {
        if (p.scope !== scope) continue;
        if (text === p.from && b.children.length === 0) b.textContent = p.to;
        if (label === p.from) b.setAttribute('aria-label', p.to);
      }
    }
  }
  new MutationObserver(renameAll).observe(document.documentElement,
    {subtree: true, childList: true, characterData: true, attributes: true,
     attributeFilter: ['aria-label']});
  renameAll();
})();
