// Puts the page's figures in place a moment after loading, as the real pages build their
// content after the document has loaded.
setTimeout(function () {
  const box = document.getElementById('late');
  box.className = '';
  box.innerHTML = document.getElementById('late-content').innerHTML;
}, QVC.scaled(800));
