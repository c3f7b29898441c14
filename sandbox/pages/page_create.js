// The page-creation form. "Create Page" stays disabled until a name is typed and a
// category suggestion has been chosen (the "create_enable" switch can make the name
// enough, or keep the button disabled for ever).
(function () {
  const CATEGORIES = ['Video creator', 'Digital creator', 'Blogger', 'Personal blog',
    'Entertainment website', 'Just for fun', 'Public figure', 'Community', 'Media',
    'Musician/band', 'Product/service', 'Website', 'Art', 'Comedian', 'Artist',
    'Restaurant', 'Local business', 'News & media website', 'Education', 'Shopping & retail'];
  const name = document.getElementById('page-name');
  const field = document.getElementById('category');
  const options = document.getElementById('category-options');
  const chosenLine = document.getElementById('chosen');
  const create = document.getElementById('create');
  const error = document.getElementById('create-error');
  let chosen = '', timer = 0;

  function update() {
    const hasName = name.value.trim() !== '';
    create.disabled = QV.enable === 'never' || !hasName || (QV.enable === 'category' && !chosen);
  }
  function choose(cat) {
    chosen = cat;
    field.value = cat;
    chosenLine.textContent = 'Category: ' + cat;
    options.hidden = true;
    field.setAttribute('aria-expanded', 'false');
    update();
  }
  function suggest() {
    const q = field.value.trim().toLowerCase();
    options.innerHTML = '';
    const hits = q ? CATEGORIES.filter(function (c) { return c.toLowerCase().includes(q); }) : [];
    hits.slice(0, 8).forEach(function (c) {
      const li = QVC.h('li', {role: 'option', tabindex: '-1', text: c});
      li.addEventListener('click', function () { choose(c); });
      options.appendChild(li);
    });
    options.hidden = hits.length === 0;
    field.setAttribute('aria-expanded', hits.length ? 'true' : 'false');
  }
  field.addEventListener('input', function () {
    chosen = '';
    chosenLine.textContent = '';
    update();
    clearTimeout(timer);
    timer = setTimeout(suggest, QVC.scaled(300));
  });
  field.addEventListener('keydown', function (e) {
    const items = Array.from(options.querySelectorAll('[role=option]'));
    if (e.key === 'ArrowDown' && items.length) {
      e.preventDefault();
      items.forEach(function (li) { li.removeAttribute('aria-selected'); });
      items[0].setAttribute('aria-selected', 'true');
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const sel = options.querySelector('[aria-selected=true]');
      if (sel && !options.hidden) choose(sel.textContent);
    }
  });
  name.addEventListener('input', update);
  create.addEventListener('click', async function () {
    if (create.disabled) return;
    create.disabled = true;
    error.textContent = '';
    const r = await QVC.postJson('/api/pages/create', {name: name.value, category: chosen});
    if (r.status === 200 && QV.confirm) {
      location.href = r.body.url;
    } else if (r.status !== 200) {
      error.textContent = r.body.error || 'Something went wrong.';
      update();
    }
  });
  if (QV.coachmarks) QVC.coachmark('New: Pages can now choose several categories later.', document.body);
})();
