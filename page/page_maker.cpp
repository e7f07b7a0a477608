/*
 * Builds the index page and the record pages from a model and its previews, and hands them to a
 * PageWriter. make_page drives a single PageBuilder: index() first, then records() for each page
 * of each database, and last the placing of the preview files. The methods between them append to
 * one shared buffer, so the order of calls is the order on the page. Each preview link made on the
 * way also notes its file name, and that set tells make_page which files to place.
 */
#include "page/page_maker.h"

#include <cstdio>
#include <set>

#include "page/html_text.h"
#include "page/page_assets.h"

namespace medrefs {
namespace {

// Records beyond this many on a card are folded away until the reader opens them.
constexpr std::size_t kOpenRecords = 5;
// Relative to the page, and used both for the links and for placing the files, so that the two
// agree.
constexpr const char* kPreviewFolder = "previews/";

// The word is more than a label: it is also the CSS class, the data-status value, the filter's
// option and the link's fragment. The page script lists the same four words, so a new status needs
// changes there and in the style too.
const char* status_name(CardStatus status) {
  switch (status) {
    case CardStatus::kFound: return "found";
    case CardStatus::kMissing: return "missing";
    case CardStatus::kAmbiguous: return "ambiguous";
    case CardStatus::kUndetermined: return "undetermined";
  }
  return "";
}

// The subtraction expects a lower-case ASCII letter in front: "sound" becomes "Sound". An empty
// kind returns early, before title[0] is touched.
std::string kind_title(const std::string& kind) {
  if (kind.empty()) return kind;
  std::string title = kind;
  title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

// Only A to Z change. Bytes from 0x80 up are left alone, so UTF-8 sequences stay whole.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string size_text(std::uint64_t size) {
  return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// The page's HTML, and the preview files it links, gathered as the page is made.
class PageBuilder {
 public:
  // The builder keeps references, so the model and the previews must outlive it.
  PageBuilder(const PageModel& model, const PagePreviews& previews)
      : model_(model), previews_(previews) {}

  std::string index();
  std::string records(std::size_t database, std::size_t page);
  // Complete only after index() has run, as the record pages link no previews.
  const std::set<std::string>& placed() const { return placed_; }

 private:
  void header();
  void card(std::size_t index);
  void file_preview(const PageFile& file);
  void file_facts(const PageFile& file);
  void record_list(const std::vector<PageRecord>& records);
  void files_section(const char* id, const char* title, const std::vector<PageFile>& files);
  void mentioned_section();
  void warnings_section();
  void records_section();
  std::string preview_link(const std::string& name);
  const Preview* preview_of(const PageFile& file) const;

  const PageModel& model_;
  const PagePreviews& previews_;
  // A set, so a preview linked from several cards is placed once.
  std::set<std::string> placed_;
  // The page being built. index() and records() each start it afresh and move it out at the end.
  std::string html_;
};

// Null when no preview was made for the file's source. The pointer leads into previews_ and is not
// owned by the caller.
const Preview* PageBuilder::preview_of(const PageFile& file) const {
  const auto it = previews_.by_source.find(file.source);
  return it == previews_.by_source.end() ? nullptr : &it->second;
}

// Links to previews must be made here: a name written into the page by other means would never
// reach placed_, and its file would be missing beside the page.
std::string PageBuilder::preview_link(const std::string& name) {
  placed_.insert(name);
  return url_path(kPreviewFolder + name);
}

// Writes the title, the media folders, the counts and the controls of the search. The ids search
// and filter are the ones the page script looks up.
void PageBuilder::header() {
  std::size_t counts[4] = {};
  // The status serves as an index, so the four statuses must have the values 0 to 3. The loops
  // below rely on the same when they cast back.
  for (const PageCard& c : model_.cards) ++counts[static_cast<int>(c.status)];
  html_ += "<header>\n<h1>";
  for (std::size_t i = 0; i < model_.databases.size(); ++i) {
    html_ += (i > 0 ? ", " : "") + html_text(model_.databases[i].path);
  }
  html_ += "</h1>\n<p>Media:";
  for (const std::string& folder : model_.media) html_ += " <code>" + html_text(folder) + "</code>";
  html_ += "</p>\n<nav class=\"counts\">";
  // The page's check reads data-count and the number in the b element, so that element must hold
  // nothing but the number. The target is a section's id or, for a status, a fragment that the
  // script turns into a filter choice.
  const auto count = [&](const char* name, std::size_t value, const char* target) {
    html_ += "<a class=\"" + std::string(name) + "\" data-count=\"" + name + "\" href=\"#" +
             target + "\"><b>" + std::to_string(value) + "</b>" + name + "</a>";
  };
  for (int s = 0; s < 4; ++s) {
    const char* name = status_name(static_cast<CardStatus>(s));
    count(name, counts[s], name);
  }
  count("mentioned", model_.mentioned.size(), "mentioned");
  count("unused", model_.unused.size(), "unused");
  count("warnings", model_.warnings.size(), "warnings");
  html_ += "</nav>\n<p><input id=\"search\" type=\"search\" placeholder=\"search a name\"> "
           "<select id=\"filter\"><option value=\"\">every status</option>";
  for (int s = 0; s < 4; ++s) {
    const char* name = status_name(static_cast<CardStatus>(s));
    // An option without a value attribute has its text as its value, which the script compares
    // with data-status. The empty value of the first option lets every status through.
    html_ += std::string("<option>") + name + "</option>";
  }
  html_ += "</select></p>\n</header>\n";
}

// Writes one figure in the form that suits the preview's kind. Without a preview, or with one of
// another kind, the reader gets the reason instead, and the file's path follows in either case.
void PageBuilder::file_preview(const PageFile& file) {
  const Preview* p = preview_of(file);
  html_ += "<figure>";
  if (p && p->kind == PreviewKind::kPicture) {
    // The thumbnail is shown and leads to the full picture. Both go through preview_link, so both
    // files are placed.
    html_ += "<a href=\"" + preview_link(p->full) + "\"><img src=\"" +
             preview_link(p->thumbnail) + "\" width=\"" + std::to_string(p->thumb_width) +
             "\" height=\"" + std::to_string(p->thumb_height) + "\" loading=\"lazy\" alt=\"\"></a>";
  } else if (p && p->kind == PreviewKind::kAnimation) {
    // The still thumbnail is loaded first, and the script swaps in the file named by data-moving.
    // Both are shown at the thumbnail's width and height, which the page's check also expects of
    // both files.
    html_ += "<img src=\"" + preview_link(p->thumbnail) + "\" data-moving=\"" +
             preview_link(p->full) + "\" width=\"" + std::to_string(p->thumb_width) +
             "\" height=\"" + std::to_string(p->thumb_height) +
             "\" loading=\"lazy\" alt=\"\" title=\"plays while the pointer is over it\">";
  } else if (p && p->kind == PreviewKind::kSound) {
    // With preload none the sound is not fetched until the reader plays it. data-seconds keeps six
    // decimals for the page's check, while the visible text is rounded to one.
    html_ += "<audio controls preload=\"none\" src=\"" + preview_link(p->sound) +
             "\" data-seconds=\"" + std::to_string(p->seconds) + "\"></audio>"
             "<span class=\"duration\">" + seconds_text(p->seconds) + "</span>";
  } else {
    html_ += "<div class=\"nopreview\">";
    // The head, when there is one, is shown as escaped text above the reason.
    if (p && !p->head.empty()) html_ += "<code>" + html_text(p->head) + "</code><br>";
    html_ += "no preview: " + html_text(p ? p->reason : "the file was not read") + "</div>";
  }
  if (p && !p->note.empty()) html_ += "<p class=\"note\">" + html_text(p->note) + "</p>";
  html_ += "<figcaption>";
  // A file without a link is named in plain text, since an empty href would lead back to the page
  // itself.
  if (!file.link.empty()) {
    html_ += "<a href=\"" + url_path(file.link) + "\">" + html_text(file.path) + "</a>";
  } else {
    html_ += html_text(file.path);
  }
  html_ += "</figcaption></figure>";
}

// The size found while making the preview comes before the one in the model, which serves only
// when there is no preview. Dimensions, colours, frames and duration are added just for the kinds
// they apply to, and a colour count of 0 is left out.
void PageBuilder::file_facts(const PageFile& file) {
  const Preview* p = preview_of(file);
  html_ += "<li>" + html_text(file.path) + ": " + size_text(p ? p->size : file.size);
  if (p && (p->kind == PreviewKind::kPicture || p->kind == PreviewKind::kAnimation)) {
    html_ += ", " + std::to_string(p->width) + " x " + std::to_string(p->height);
    if (p->colours > 0) html_ += ", " + std::to_string(p->colours) + " colours";
    if (p->kind == PreviewKind::kAnimation) html_ += ", " + std::to_string(p->frames) + " frames";
  }
  if (p && p->kind == PreviewKind::kSound) html_ += ", " + seconds_text(p->seconds);
  html_ += "</li>";
}

void PageBuilder::record_list(const std::vector<PageRecord>& records) {
  if (records.empty()) return;
  // Five records are shown open; with six, the list starts folded.
  html_ += records.size() > kOpenRecords ? "<details>" : "<details open>";
  html_ += "<summary>" + std::to_string(records.size()) +
           (records.size() == 1 ? " record" : " records") + "</summary><ol class=\"records\">";
  for (const PageRecord& r : records) {
    const PageDatabase& db = model_.databases[r.database];
    // Record numbers count from 1, so number 1 is at records[0], and a number outside the list
    // gives an empty command. The database index is not checked and must be valid. The conditional
    // yields a temporary string, which the reference keeps alive to the end of the loop's body.
    const std::string& command =
        r.number >= 1 && r.number <= db.records.size() ? db.records[r.number - 1].command : "";
    html_ += "<li><a href=\"" + records_page_name(r.database, r.number) + "#r" +
             std::to_string(r.number) + "\">record " + std::to_string(r.number) +
             "</a>: <span class=\"command\">" + html_text(command) + "</span></li>";
  }
  html_ += "</ol></details>";
}

// The id carries the card's index in model_.cards, and the record pages link to it in the same
// form, as in index.html#card3. Reordering the cards between building the index and the record
// pages would send those links to the wrong card.
void PageBuilder::card(std::size_t index) {
  const PageCard& c = model_.cards[index];
  const char* status = status_name(c.status);
  // The name is lowered because the script lowers the search text before looking for it here.
  // Lowering comes before escaping, so the character references are not touched.
  html_ += "<article class=\"card\" id=\"card" + std::to_string(index) + "\" data-status=\"" +
           status + "\" data-name=\"" + html_text(lower(c.name)) + "\">\n<div class=\"previews\">";
  for (const PageFile& f : c.files) file_preview(f);
  if (c.files.empty()) html_ += "<div class=\"nopreview\">no file</div>";
  html_ += "</div>\n<h3 class=\"name\">" + html_text(c.name) + "</h3><span class=\"badge " +
           status + "\">" + status + "</span>\n<ul class=\"files\">";
  for (const PageFile& f : c.files) file_facts(f);
  html_ += "</ul>\n";
  if (!c.near.empty()) {
    html_ += "<p>Near:";
    for (const PageFile& f : c.near) html_ += " <code>" + html_text(f.path) + "</code>";
    html_ += "</p>\n";
  }
  // The words in unset are listed only when there are some, like the near files above.
  if (!c.unset.empty()) {
    html_ += "<p>Not set:";
    for (const std::string& word : c.unset) html_ += " <code>" + html_text(word) + "</code>";
    html_ += "</p>\n";
  }
  record_list(c.records);
  html_ += "\n</article>\n";
}

// The id and the title are written without escaping, so pass literals or text already escaped. The
// id must be the target that header() links to.
void PageBuilder::files_section(const char* id, const char* title,
                                const std::vector<PageFile>& files) {
  html_ += std::string("<section id=\"") + id + "\">\n<h2>" + title + "</h2>\n<div class=\"grid\">";
  for (const PageFile& f : files) {
    html_ += "<div class=\"card\"><div class=\"previews\">";
    file_preview(f);
    html_ += "</div><ul class=\"files\">";
    file_facts(f);
    html_ += "</ul></div>\n";
  }
  if (files.empty()) html_ += "<p>(none)</p>";
  html_ += "</div>\n</section>\n";
}

// Has the layout of files_section, with the reason and the records that mention the file added to
// each card.
void PageBuilder::mentioned_section() {
  html_ += "<section id=\"mentioned\">\n<h2>Mentioned</h2>\n<div class=\"grid\">";
  for (const PageMentioned& m : model_.mentioned) {
    html_ += "<div class=\"card\"><div class=\"previews\">";
    file_preview(m.file);
    html_ += "</div><ul class=\"files\">";
    file_facts(m.file);
    html_ += "</ul><p>" + html_text(m.reason) + "</p>";
    record_list(m.records);
    html_ += "</div>\n";
  }
  if (model_.mentioned.empty()) html_ += "<p>(none)</p>";
  html_ += "</div>\n</section>\n";
}

void PageBuilder::warnings_section() {
  html_ += "<section id=\"warnings\">\n<h2>Warnings</h2>\n";
  // The table is opened only when there are rows, and the same condition closes it below, so the
  // tags stay in balance.
  if (model_.warnings.empty()) html_ += "<p>(none)</p>\n";
  else html_ += "<table>\n";
  for (const PageWarning& w : model_.warnings) {
    html_ += "<tr><td><a href=\"" + records_page_name(w.database, w.record) + "#r" +
             std::to_string(w.record) + "\">record " + std::to_string(w.record) + "</a></td><td>" +
             html_text(w.kind) + "</td><td class=\"command\">" + html_text(w.text) + "</td></tr>\n";
  }
  if (!model_.warnings.empty()) html_ += "</table>\n";
  html_ += "</section>\n";
}

// Links each record page by the number of its first record. Were kRecordsPerPage 100, a database
// of 250 records would get the links 1 to 100, 101 to 200 and 201 to 250, the last cut short by
// std::min.
void PageBuilder::records_section() {
  html_ += "<section id=\"records\">\n<h2>Records</h2>\n<ul>";
  for (std::size_t d = 0; d < model_.databases.size(); ++d) {
    const std::size_t count = model_.databases[d].records.size();
    html_ += "<li>" + html_text(model_.databases[d].path) + ":";
    for (std::size_t first = 1; first <= count; first += kRecordsPerPage) {
      const std::size_t last = std::min(count, first + kRecordsPerPage - 1);
      html_ += " <a href=\"" + records_page_name(d, static_cast<std::uint32_t>(first)) +
               "\">records " + std::to_string(first) + " to " + std::to_string(last) + "</a>";
    }
    // No link is given for an empty database, though make_page still writes its first page.
    if (count == 0) html_ += " (none)";
    html_ += "</li>";
  }
  html_ += "</ul>\n</section>\n";
}

std::string PageBuilder::index() {
  html_ = page_head("medrefs-check: " + (model_.databases.empty()
                                             ? std::string()
                                             : html_text(model_.databases.front().path)));
  html_ += "<body>\n";
  header();
  // Sections come in the order in which their kinds first appear, and the cards keep the model's
  // order within them. For the kinds a, b, a, the first section takes cards 0 and 2 and the second
  // takes card 1; card 2 is then passed over, as its kind is done.
  std::set<std::string> kinds_done;
  for (std::size_t i = 0; i < model_.cards.size(); ++i) {
    const std::string& kind = model_.cards[i].kind;
    if (!kinds_done.insert(kind).second) continue;
    html_ += "<section id=\"" + html_text(kind) + "\">\n<h2>" + html_text(kind_title(kind)) +
             "</h2>\n<div class=\"grid\">\n";
    // Starting at i is enough: an earlier card of this kind would already have made the section.
    for (std::size_t j = i; j < model_.cards.size(); ++j) {
      if (model_.cards[j].kind == kind) card(j);
    }
    html_ += "</div>\n</section>\n";
  }
  mentioned_section();
  files_section("unused", "Unused", model_.unused);
  warnings_section();
  records_section();
  // The script comes last because it looks up the cards, the controls and page-check as soon as it
  // runs. Nothing may be put between the tags and kPageScript, or the hash in the head no longer
  // fits.
  html_ += "<pre id=\"page-check\" hidden></pre>\n<script>" + std::string(kPageScript) +
           "</script>\n</body>\n</html>\n";
  // Moving out of a member needs std::move to avoid a copy. What is left in html_ does not matter,
  // since the next page assigns it anew.
  return std::move(html_);
}

// The page counts from 0, and the database must be a valid index. A page past the last record
// gives a table without rows.
std::string PageBuilder::records(std::size_t database, std::size_t page) {
  const PageDatabase& db = model_.databases[database];
  html_ = page_head("records of " + html_text(db.path));
  html_ += "<body>\n<h1>" + html_text(db.path) + "</h1>\n<p><a href=\"index.html\">the "
           "production</a></p>\n<table>\n";
  const std::size_t first = page * kRecordsPerPage;
  const std::size_t end = std::min(db.records.size(), first + kRecordsPerPage);
  for (std::size_t i = first; i < end; ++i) {
    const PageDatabaseRecord& r = db.records[i];
    // The row's id is the target of the links that end in #r and a number. Those links choose the
    // page by number while the rows here are taken by position, so records[i].number has to be i +
    // 1 for them to meet.
    html_ += "<tr id=\"r" + std::to_string(r.number) + "\"><td>" + std::to_string(r.number) +
             "</td><td class=\"command\">" + html_text(r.command) + "</td><td>";
    for (std::size_t c : r.cards) {
      // An index with no card behind it is passed over, so the row still appears, without that
      // link.
      if (c >= model_.cards.size()) continue;
      html_ += " <a href=\"index.html#card" + std::to_string(c) + "\">" +
               html_text(model_.cards[c].name) + "</a>";
    }
    html_ += "</td></tr>\n";
  }
  html_ += "</table>\n</body>\n</html>\n";
  return std::move(html_);
}

}  // namespace

// The one source of these file names, for links and for writing alike. Numbers 1 to
// kRecordsPerPage of database 0 give records-1-1.html and the next number gives records-1-2.html.
// Number 0 is sent to the first page, as number - 1 would wrap round.
std::string records_page_name(std::size_t database, std::uint32_t number) {
  const std::size_t page = number == 0 ? 0 : (number - 1) / kRecordsPerPage;
  return "records-" + std::to_string(database + 1) + "-" + std::to_string(page + 1) + ".html";
}

// Stops at the first write or placing that fails and returns false. Nothing here takes back what
// was already written.
bool make_page(const PageModel& model, const PagePreviews& previews, PageWriter& writer) {
  PageBuilder builder(model, previews);
  if (!writer.write_file("index.html", builder.index())) return false;
  for (std::size_t d = 0; d < model.databases.size(); ++d) {
    const std::size_t count = model.databases[d].records.size();
    // The second condition gives a database without records one page with an empty table;
    // otherwise the loop ends once page * kRecordsPerPage reaches the count.
    for (std::size_t page = 0; page * kRecordsPerPage < count || page == 0; ++page) {
      if (!writer.write_file(records_page_name(d, static_cast<std::uint32_t>(
                                                      page * kRecordsPerPage + 1)),
                             builder.records(d, page))) {
        return false;
      }
    }
  }
  // This has to follow index(), which fills the set. A preview that no link on the page names is
  // not placed.
  for (const std::string& name : builder.placed()) {
    if (!writer.place_file(kPreviewFolder + name, previews.folder + "/" + name)) return false;
  }
  return true;
}

}  // namespace medrefs
