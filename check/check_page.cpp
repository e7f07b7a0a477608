/*
 * Turns a CheckReport into a PageModel, makes previews of the files in it and gives both to
 * make_page. The model has to come first, because previews_of takes its source paths from it. One
 * entry point writes into a folder and keeps the previews in a subfolder. The other writes through
 * the caller's PageWriter and keeps the previews in a temporary folder only until the page is
 * made. They differ in how files are linked, but share page_model_of and previews_of.
 */
#include "check/check_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "check/dos_text.h"
#include "check/interrupt_cleanup.h"
#include "check/page_folder.h"
#include "page/page_maker.h"
#include "page/preview_jobs.h"
#include "page/temporary_files.h"

namespace medrefs {
namespace {

// Maps the statuses one to one; a value outside the enumeration is shown as missing.
CardStatus card_status(ReferenceStatus status) {
  switch (status) {
    case ReferenceStatus::kFound: return CardStatus::kFound;
    case ReferenceStatus::kMissing: return CardStatus::kMissing;
    case ReferenceStatus::kAmbiguous: return CardStatus::kAmbiguous;
    case ReferenceStatus::kUndetermined: return CardStatus::kUndetermined;
  }
  return CardStatus::kMissing;
}

PageFile page_file(const ReferencedFile& file, std::size_t folders, const FileLink& link) {
  PageFile f;
  // With one media folder the path below it says all; with several, the folder is shown too.
  f.path = folders == 1 && !file.below.empty() ? file.below : file.path;
  f.source = file.path;
  f.link = link(file);
  struct stat st;
  // If the file can no longer be looked up, the size keeps its initial value and the page is still
  // made.
  if (stat(file.path.c_str(), &st) == 0) f.size = static_cast<std::uint64_t>(st.st_size);
  // Device and inode together identify a file on disk, so two paths to the same file get the same
  // text, such as "2049:131".
  f.identity = std::to_string(file.identity.device) + ":" + std::to_string(file.identity.inode);
  return f;
}

// The previews of every file the model shows, made into folder.
PagePreviews previews_of(const PageModel& model, const std::string& folder, std::ostream& err,
                         bool progress) {
  // sources keeps the order in which files are first met, and seen drops repeats, so a file used
  // by several cards is previewed once.
  std::vector<std::string> sources;
  std::set<std::string> seen;
  const auto add = [&](const PageFile& file) {
    if (seen.insert(file.source).second) sources.push_back(file.source);
  };
  for (const PageCard& card : model.cards) {
    for (const PageFile& file : card.files) add(file);
  }
  for (const PageMentioned& mentioned : model.mentioned) add(mentioned.file);
  for (const PageFile& file : model.unused) add(file);

  // A signal that ends the run removes the temporary file each previewer is writing.
  catch_interrupts();
  // This must be in place before make_previews starts, or the first temporary files would not be
  // covered.
  watch_temporary_files({hold_for_removal, let_go});
  PreviewJobOptions options;
  options.folder = folder;
  if (progress) {
    options.progress = [&](std::size_t done, std::size_t total) {
      // The carriage return lets each count overwrite the one before. Without a line end the text
      // would stay in a buffered stream, hence the flush.
      err << "\rmedrefs-check: previews " << done << '/' << total << std::flush;
    };
  }
  const std::vector<Preview> made = make_previews(sources, options);
  // Ends the progress line. With no sources no count was shown, so there is nothing to end.
  if (progress && !sources.empty()) err << '\n';
  PagePreviews previews;
  previews.folder = options.folder;
  // Pairs results with sources by position: made[i] must be the preview of sources[i].
  for (std::size_t i = 0; i < sources.size(); ++i) previews.by_source[sources[i]] = made[i];
  return previews;
}

}  // namespace

// Gives the path of a file as seen from the folder from: /a/media/x.pcx seen from /a/page is
// ../media/x.pcx. An empty string means that there is no such path.
std::string link_on_disk(const std::string& path, const std::string& from) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path file = fs::absolute(path, error);
  // Symbolic links are resolved on both sides, because a ".." step through a link could lead
  // elsewhere. The weak form also accepts a folder that does not exist yet.
  const fs::path folder = fs::weakly_canonical(fs::absolute(from, error), error);
  const fs::path relative = fs::weakly_canonical(file, error).lexically_relative(folder);
  return error ? "" : relative.generic_string();
}

// Fills the data bases first, since the cards are then entered in their records by index.
PageModel page_model_of(const CheckReport& report, const FileLink& link) {
  PageModel model;
  const std::size_t folders = report.media.size();
  const CheckResult& result = report.result;
  model.media = report.media;
  for (const CheckedDatabase& checked : report.databases) {
    PageDatabase database;
    database.path = checked.path;
    // n is the number within the data base. With a first record of 101, n = 3 reads the
    // collector's record 103. The list of cards starts empty and is filled further down.
    for (std::uint32_t n = 1; n <= checked.records; ++n) {
      database.records.push_back(
          {n, cp437_to_utf8(report.collector.command(checked.first_record + n - 1)), {}});
    }
    model.databases.push_back(std::move(database));
  }
  // Records are numbered on from one data base to the next; the page numbers them in each.
  const auto record_of = [&](std::uint32_t record) {
    // Searches from the last data base backwards. The test comes before the decrement, so the
    // unsigned index stops at 0 without wrapping.
    for (std::size_t d = report.databases.size(); d-- > 0;) {
      if (record >= report.databases[d].first_record) {
        return PageRecord{d, record - report.databases[d].first_record + 1};
      }
    }
    return PageRecord{0, record};
  };
  for (const CheckedReference& checked : result.references) {
    PageCard card;
    card.kind = std::string(kind_name(checked.reference.kind));
    card.name = cp437_to_utf8(checked.reference.name);
    card.status = card_status(checked.status);
    for (std::uint32_t file : checked.files) {
      card.files.push_back(page_file(result.file(file), folders, link));
    }
    for (std::uint32_t file : checked.near) {
      card.near.push_back(page_file(result.file(file), folders, link));
    }
    for (std::uint32_t n : checked.reference.records) {
      const PageRecord record = record_of(n);
      card.records.push_back(record);
      std::vector<PageDatabaseRecord>& records = model.databases[record.database].records;
      // Numbers count from 1 and the vector from 0. A record outside the list stays on the card
      // but gets no entry in the data base.
      if (record.number >= 1 && record.number <= records.size()) {
        // The card is added only at the end of this loop, so the current size is the index it will
        // have. Adding it earlier would make these entries point one too far.
        records[record.number - 1].cards.push_back(model.cards.size());
      }
    }
    if (checked.status == ReferenceStatus::kUndetermined) {
      for (const UnsetWord& word : report.collector.unset_words()) {
        if (word.kind != checked.reference.kind) continue;
        const auto& records = checked.reference.records;
        // The kind alone is not enough: a word belongs to this card only if its record is one of
        // the card's own.
        if (std::find(records.begin(), records.end(), word.record) == records.end()) continue;
        const std::string text = cp437_to_utf8(word.word);
        // The same word unset in several records is listed once, at its first place.
        if (std::find(card.unset.begin(), card.unset.end(), text) == card.unset.end()) {
          card.unset.push_back(text);
        }
      }
    }
    model.cards.push_back(std::move(card));
  }
  for (const MentionedFile& mentioned : result.mentioned) {
    PageMentioned entry;
    entry.file = page_file(result.file(mentioned.file), folders, link);
    for (std::uint32_t n : mentioned.records) entry.records.push_back(record_of(n));
    entry.reason = std::string(reason_name(mentioned.reason));
    model.mentioned.push_back(std::move(entry));
  }
  for (std::uint32_t file : result.unused) {
    model.unused.push_back(page_file(result.file(file), folders, link));
  }
  for (const Warning& warning : report.collector.warnings()) {
    const PageRecord record = record_of(warning.record);
    model.warnings.push_back({record.database, record.number,
                              std::string(warning_name(warning.kind)),
                              cp437_to_utf8(warning.text)});
  }
  return model;
}

// Returns true only if the page was made and the writer reported no error along the way.
bool write_check_page(const CheckReport& report, const std::string& folder,
                      const WriteGuard& guard, std::ostream& err, bool progress) {
  bool failed = false;
  PageFolder writer(folder, guard, [&](const std::string& line) {
    // A progress count may still stand on the current line, so the message starts on a new one.
    if (progress) err << '\n';
    err << "medrefs-check: " << escape_unprintable(line) << '\n';
    failed = true;
  });
  // Ends early when the preview folder cannot be had, before any time goes into the model and the
  // previews.
  if (writer.folder_at("previews") < 0) return false;

  const PageModel model = page_model_of(
      report, [&](const ReferencedFile& file) { return link_on_disk(file.path, folder); });
  const PagePreviews previews = previews_of(model, folder + "/previews", err, progress);
  // make_page runs before failed is read, so errors reported during its writing count too.
  // Swapping the two sides would miss them.
  return make_page(model, previews, writer) && !failed;
}

bool write_check_page_through(const CheckReport& report, const FileLink& link, PageWriter& writer,
                              std::ostream& err, bool progress) {
  std::error_code error;
  std::string folder =
      (std::filesystem::temp_directory_path(error) / "medrefs-check-page.XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so folder holds the real name afterwards.
  // It is not called if the temporary path could not be found, which is why the message chooses
  // between error and errno.
  if (error || mkdtemp(folder.data()) == nullptr) {
    err << "medrefs-check: cannot make a temporary folder for the previews: "
        << (error ? error.message() : std::strerror(errno)) << '\n';
    return false;
  }
  const PageModel model = page_model_of(report, link);
  const PagePreviews previews = previews_of(model, folder, err, progress);
  // The result is kept so that the folder can be removed on success and failure alike. Removal
  // must wait until here, because make_page may still read the previews; an error in removing does
  // not change the result.
  const bool ok = make_page(model, previews, writer);
  std::filesystem::remove_all(folder, error);
  return ok;
}

}  // namespace medrefs
