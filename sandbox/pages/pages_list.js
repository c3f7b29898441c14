// The list of the signed-in account's pages. It shows one batch and loads the next when
// the list (or the window) is scrolled to its end or "See more Pages" is pressed. Each row
// shows the page's name link before its Messages and Promote links.
(function () {
  const list = document.getElementById('page-list');
  const status = document.getElementById('list-status');
  const button = document.getElementById('see-more');
  const byScroll = QV.more !== 'button';
  const byButton = QV.more !== 'scroll';
  let next = 0, total = -1, loading = false;

  function row(p, index) {
    const r = QVC.h('div', {class: 'page-row', role: 'listitem'},
      QVC.h('a', {href: p.url, class: 'avatar', 'aria-hidden': 'true'},
        QVC.h('img', {src: '/__assets/avatar.svg', alt: ''})),
      QVC.h('a', {href: p.url, class: 'page-name', text: p.name}));
    if (index % 5 === 4) r.appendChild(QVC.h('a', {href: p.url, class: 'muted', text: 'Unread messages · 2'}));
    r.appendChild(QVC.h('a', {href: QV.origin + '/business/latest/inbox/all?asset_id=' + p.id, text: 'Messages'}));
    r.appendChild(QVC.h('a', {href: QV.origin + '/business/latest/ad_center/?page_id=' + p.id, text: 'Promote'}));
    return r;
  }

  async function load() {
    if (loading || (total >= 0 && next >= total)) return;
    loading = true;
    status.textContent = 'Loading…';
    if (next > 0 && QV.delay_ms > 0) await QVC.sleep(QV.delay_ms);
    try {
      const r = await fetch('/api/your_pages?offset=' + next + '&limit=' + QV.batch);
      const data = await r.json();
      data.rows.forEach(function (p, i) { list.appendChild(row(p, next + i)); });
      next = data.next;
      total = data.total;
    } finally {
      loading = false;
    }
    const more = next < total;
    status.textContent = more ? '' : (total === 0 ? 'You don\u2019t manage any Pages yet.' : 'That\u2019s all of your Pages.');
    // Once every row is shown (or when rows load only by scrolling) the button leaves the
    // page instead of staying hidden in it.
    if (more && byButton) button.hidden = false;
    else button.remove();
  }

  function nearEnd() {
    const inList = list.scrollTop + list.clientHeight > list.scrollHeight - 120;
    const inWindow = window.innerHeight + window.scrollY > document.body.scrollHeight - 120;
    if (byScroll && (inList || inWindow)) load();
  }
  list.addEventListener('scroll', nearEnd);
  window.addEventListener('scroll', nearEnd);
  button.addEventListener('click', load);
  load();
})();
