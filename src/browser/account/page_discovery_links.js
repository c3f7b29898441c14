// Every `a` element with an href, in document order: the raw attribute and the rendered
// text, trimmed and cut to its first 80 characters (code points, not UTF-16 units).
Array.from(document.querySelectorAll('a[href]')).map((a) => [
  a.getAttribute('href') || '',
  Array.from((a.innerText || '').trim()).slice(0, 80).join(''),
])
