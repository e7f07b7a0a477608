/*
 * Holds the page's stylesheet and script as text, and builds a head whose security policy admits
 * that script by its hash. The script finds its work through ids, classes and data attributes that
 * the page must write: data-status and data-name for filter and search, data-moving for
 * animations, data-count and data-seconds for the page's own check. A name changed on one side
 * must change on the other. The policy needs no such care, because page_head computes the hash
 * anew from kPageScript on each call.
 */
#include "page/page_assets.h"

#include <nettle/base64.h>
#include <nettle/sha2.h>

#include <cstring>

namespace medrefs {

// The status classes (found, missing and so on) colour both the links in the header's counts and
// the badges on the cards, so they must match the words the page maker writes. The script hides a
// card through its hidden attribute, which .card[hidden] turns into no display. The header stays
// in view while scrolling, and its z-index keeps it above the cards. Pictures keep sharp pixels
// when the browser scales them.
const char kPageStyle[] = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:0 1.5em 2em;background:#fafafa;color:#222}
header{position:sticky;top:0;background:#fafafa;padding:.5em 0;border-bottom:1px solid #ccc;z-index:1}
h1{font-size:1.3em;margin:.3em 0}h2{margin-top:1.5em}
.counts a{display:inline-block;margin:0 .3em .3em 0;padding:.2em .6em;border-radius:4px;color:#fff;text-decoration:none}
.counts b{font-size:1.2em;margin-right:.2em}
.found{background:#2e7d32}.missing{background:#c62828}.ambiguous{background:#ef6c00}
.undetermined{background:#6a1b9a}.mentioned{background:#1565c0}.unused{background:#546e7a}
.warnings{background:#8d6e00}
.grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(340px,1fr));gap:1em}
.card{background:#fff;border:1px solid #ddd;border-radius:6px;padding:.7em;overflow-wrap:anywhere}
.card[hidden]{display:none}
.previews{display:flex;gap:.5em;flex-wrap:wrap}
figure{margin:0;max-width:320px}figcaption{font-size:.85em;color:#555}
img{max-width:320px;height:auto;image-rendering:pixelated;background:#eee}
.badge{display:inline-block;padding:0 .5em;border-radius:3px;color:#fff;font-size:.85em}
.name{font-family:monospace;font-size:1.05em;margin:.4em 0 .2em}
.nopreview{background:#f0f0f0;padding:.5em;font-size:.85em}
code,.command{font-family:monospace}
table{border-collapse:collapse}td{padding:.1em .6em;vertical-align:top;border-bottom:1px solid #eee}
)";

// Filter and search; an animation plays while the pointer is over it or after a click; and,
// for page.html?check, the page's own check of every preview written into #page-check.
const char kPageScript[] = R"(
(function () {
  var cards = [].slice.call(document.querySelectorAll('.card'));
  var search = document.getElementById('search');
  var filter = document.getElementById('filter');
  function apply() {
    var q = search ? search.value.toLowerCase() : '', s = filter ? filter.value : '';
    cards.forEach(function (c) {
      c.hidden = !((!s || c.getAttribute('data-status') === s) &&
                   (!q || c.getAttribute('data-name').indexOf(q) >= 0));
    });
  }
  if (search) search.addEventListener('input', apply);
  if (filter) filter.addEventListener('change', apply);
  function fromHash() {
    var h = location.hash.slice(1);
    if (filter && ['found', 'missing', 'ambiguous', 'undetermined'].indexOf(h) >= 0) {
      filter.value = h; apply();
    }
  }
  window.addEventListener('hashchange', fromHash);
  fromHash();
  [].slice.call(document.querySelectorAll('img[data-moving]')).forEach(function (i) {
    var still = i.getAttribute('src'), moving = i.getAttribute('data-moving');
    i.addEventListener('mouseenter', function () { i.src = moving; });
    i.addEventListener('mouseleave', function () { i.src = still; });
    i.addEventListener('click', function () {
      i.src = i.getAttribute('src') === still ? moving : still;
    });
  });
  if (location.search !== '?check') return;
  var images = [].slice.call(document.images), waits = [], seen = [];
  function image(src, ew, eh, element) {
    var i = element || new Image();
    var entry = {src: src, width: 0, height: 0, expect_width: ew, expect_height: eh};
    seen.push(entry);
    waits.push(new Promise(function (done) {
      function end() { entry.width = i.naturalWidth; entry.height = i.naturalHeight; done(); }
      if (i.complete && i.naturalWidth) return end();
      i.addEventListener('load', end);
      i.addEventListener('error', end);
      i.loading = 'eager';
      if (!element) i.src = src;
    }));
  }
  images.forEach(function (i) {
    var ew = +i.getAttribute('width'), eh = +i.getAttribute('height');
    image(i.getAttribute('src'), ew, eh, i);
    if (i.getAttribute('data-moving')) image(i.getAttribute('data-moving'), ew, eh, null);
  });
  var sounds = [].slice.call(document.querySelectorAll('audio')).map(function (a) {
    var entry = {src: a.getAttribute('src'), duration: 0, expect: +a.getAttribute('data-seconds')};
    waits.push(new Promise(function (done) {
      function end() { entry.duration = isFinite(a.duration) ? a.duration : 0; done(); }
      a.addEventListener('loadedmetadata', end);
      a.addEventListener('error', end);
      a.preload = 'metadata';
      a.load();
    }));
    return entry;
  });
  var counts = {};
  [].slice.call(document.querySelectorAll('.counts a')).forEach(function (a) {
    counts[a.getAttribute('data-count')] = +a.querySelector('b').textContent;
  });
  Promise.all(waits).then(function () {
    var out = document.getElementById('page-check');
    out.textContent = JSON.stringify({images: seen, sounds: sounds, counts: counts,
                                      elapsed: performance.now(),
                                      names: [].slice.call(document.querySelectorAll('.card .name'))
                                        .map(function (n) { return n.textContent; })});
    out.setAttribute('data-done', 'yes');
  });
})();
)";

// The policy starts from default-src 'none', so a new kind of resource, such as a font, stays
// blocked until it gets a directive of its own. The title goes in as it stands, which is why the
// caller has to escape it first. The returned text ends after the closing head tag, and the caller
// goes on with the body.
std::string page_head(const std::string& title) {
  sha256_ctx context;
  sha256_init(&context);
  // The hash covers the script's exact bytes, with the line feed after the opening of the raw
  // string and without the terminating zero. The browser hashes what stands between the script
  // tags, so a page that adds even a space there has its script refused.
  sha256_update(&context, std::strlen(kPageScript),
                reinterpret_cast<const std::uint8_t*>(kPageScript));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
  // The 32 bytes of the digest become 44 Base64 characters. base64_encode_raw writes no
  // terminating zero, so the extra element, zeroed here, ends the string that is appended below.
  char encoded[BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE) + 1] = {};
  base64_encode_raw(encoded, SHA256_DIGEST_SIZE, digest);
  // The first literal is made a std::string so that the + operators join strings and not pointers.
  // 'unsafe-inline' is there for the style element below; without it the browser would ignore
  // kPageStyle. The script gets no such leave and depends on its hash alone.
  return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "img-src 'self'; media-src 'self'; style-src 'unsafe-inline'; script-src 'sha256-" +
         encoded + "'\">\n<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
         title + "</title>\n<style>" + kPageStyle + "</style>\n</head>\n";
}

}  // namespace medrefs
