// The news feed and the reels viewer: cards that keep coming as the reader scrolls.
(function () {
  const stream = document.getElementById('stream');
  const reels = QV.mode === 'reels';
  let count = 0;
  function more(n) {
    for (let i = 0; i < n; i++) {
      count++;
      const card = QVC.h('article', {class: reels ? 'card reel' : 'card'},
        QVC.h('h3', {text: reels ? 'Practice reel ' + count : 'Practice friend ' + ((count % 7) + 1)}),
        QVC.h('p', {text: reels ? 'A short practice clip. Keep scrolling for the next one.'
                                : 'Practice post number ' + count + '. Nothing here is real.'}));
      stream.appendChild(card);
    }
  }
  more(12);
  // Each scroll that settles is reported, so tests can see how the page was read.
  let settle = null;
  window.addEventListener('scroll', function () {
    if (window.innerHeight + window.scrollY > document.body.scrollHeight - 800) more(6);
    clearTimeout(settle);
    settle = setTimeout(function () {
      fetch('/__scrolled?mode=' + (reels ? 'reels' : 'feed') + '&y=' + Math.round(window.scrollY));
    }, 120);
  });
})();
