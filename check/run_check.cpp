#include "check/run_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "check/check_output.h"
#include "check/check_page.h"
#include "check/dos_text.h"
#include "check/gather.h"
#include "check/gather_page.h"
#include "check/mentions.h"
#include "check/name_match.h"
#include "check/safe_write.h"
#include "db/scan_database.h"
#include "dosname/dos_path.h"
#include "engine/record_file_engine.h"
#include "engine/record_file_info.h"
#include "engine/status.h"
#include "script/text.h"

namespace medrefs {
namespace {

// A script record: 128 bytes, the command text the 100 from offset 21.
constexpr std::size_t kRecordSize = 128;
constexpr std::size_t kCommandOffset = 21;
constexpr std::size_t kCommandLength = 100;

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Empty for a folder, else why path is none: "no such folder", "not a folder" or the system's
// message (permission denied, a name too long).
std::string not_a_folder(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? "no such folder" : std::strerror(errno);
  }
  return S_ISDIR(st.st_mode) ? "" : "not a folder";
}

// Empty when the run may gather into dest, else the message: dest may not be a media folder,
// nor, for an archive, the data base or a symbolic link. Sets left_out to what the walk must not
// list: dest itself, which may lie inside a media folder.
std::string refused_destination(const std::string& dest, const WriteGuard& guard,
                                LeftOut& left_out) {
  struct stat st;
  if (archive_kind(dest) == ArchiveKind::kNone) {
    if (stat(dest.c_str(), &st) != 0) return "";
    const std::string what = guard.what_is(st);
    if (!what.empty()) return dest + " " + what + ": nothing is written";
    if (S_ISDIR(st.st_mode)) left_out.folders.push_back(identity_of(st));
    return "";
  }
  const std::string what = guard.protected_at(AT_FDCWD, dest);
  if (!what.empty()) return dest + " " + what + ": nothing is written";
  struct stat folder;
  if (stat(folder_of(dest).c_str(), &folder) == 0) {
    left_out.has_file = true;
    left_out.file_folder = identity_of(folder);
    const std::size_t slash = dest.rfind('/');
    left_out.file_name = slash == std::string::npos ? dest : dest.substr(slash + 1);
  }
  return "";
}

std::string failure_line(const std::string& path, std::int16_t status, const std::string& why) {
  std::string line = "medrefs-check: " + escape_unprintable(path) + ": status " +
                     std::to_string(status) + " (" + status_meaning(status) + ")";
  if (!why.empty()) line += ": " + why;
  return line;
}

// Reads every record in key-0 order and hands its command text to read, as medrefs reads them:
// into one 128-byte buffer that is never cleared, so a short record leaves the end of the one
// before it; a record longer than the buffer ends the reading. 0 when the data base was read to
// its end; records: how many were read.
std::int16_t read_records(const std::string& path, const std::string& owner,
                          const std::function<void(std::string_view)>& read,
                          std::uint32_t& records, std::ostream& err) {
  records = 0;
  std::unique_ptr<engine::FileBytes> bytes;
  std::int16_t status = engine::open_file_bytes(path, bytes);
  if (status != kStatusSuccess) {
    err << failure_line(path, status, "") << '\n';
    return status;
  }
  std::unique_ptr<engine::EngineRecordFile> file;
  engine::EngineOpenReport report;
  engine::EngineOptions engine_options;
  engine_options.owner_name = owner;
  status = engine::open_engine(std::move(bytes), file, &report, engine_options);
  if (status != kStatusSuccess) {
    err << failure_line(path, status, report.why) << '\n';
    return status;
  }
  std::string buffer(kRecordSize, ' ');
  std::string record;
  for (status = file->read_first(record); status == kStatusSuccess;
       status = file->read_next(record)) {
    if (record.size() > kRecordSize) {
      status = kStatusBufferTooShort;
      break;
    }
    buffer.replace(0, record.size(), record);
    ++records;
    read(std::string_view(buffer).substr(kCommandOffset, kCommandLength));
  }
  if (status == kStatusEndOfFile) return kStatusSuccess;
  err << failure_line(path, status, file->why()) << "; the check covers the " << records
      << " records before it\n";
  return status;
}

// Where the data base goes in a gathering: its path below the media folder that holds it, else
// its own name.
std::string database_target(const std::string& path, const std::vector<std::string>& media) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path file = fs::weakly_canonical(path, error);
  for (const std::string& folder : media) {
    const fs::path top = fs::weakly_canonical(folder, error);
    const fs::path below = file.lexically_relative(top);
    if (!below.empty() && *below.begin() != "..") return below.generic_string();
  }
  return fs::path(path).filename().string();
}

// "pictures title.pcx (records 1, 8)": a name and its records, for MANIFEST.tsv.
std::string brought_by(const CheckedReference& checked) {
  std::string text = std::string(kind_name(checked.reference.kind)) + " " +
                     escape_unprintable(cp437_to_utf8(checked.reference.name));
  const char* separator = checked.reference.records.size() == 1 ? " (record " : " (records ";
  for (std::uint32_t record : checked.reference.records) {
    text += separator;
    text += std::to_string(record);
    separator = ", ";
  }
  return text + ")";
}

// The plan's items by their target, each with what brought it: one copy per target, the first
// source met wins.
class PlanBuilder {
 public:
  PlanBuilder(GatherPlan& plan, std::ostream& err) : plan_(plan), err_(err) {}

  // False when another file is gathered at that target.
  bool add(const ReferencedFile& file, const std::string& reason, const std::string& brought) {
    const auto [taken, is_new] = items_.try_emplace(file.below, plan_.items.size());
    if (is_new) {
      plan_.items.push_back({file.path, file.below, file.identity, reason, brought});
      return true;
    }
    GatherItem& item = plan_.items[taken->second];
    if (item.source != file.path) {
      // Two media folders may hold a file at the same path below them; the first one wins.
      err_ << "medrefs-check: not gathered: " << escape_unprintable(file.path) << ": "
           << escape_unprintable(item.source) << " is gathered at that path\n";
      return false;
    }
    if (!brought.empty()) item.brought += (item.brought.empty() ? "" : "; ") + brought;
    return true;
  }

 private:
  GatherPlan& plan_;
  std::ostream& err_;
  std::map<std::string, std::size_t> items_;
};

std::string reason_of_status(ReferenceStatus status) {
  return status == ReferenceStatus::kFound ? "found" : "ambiguous";
}

// identities: the data bases', as found before the reading.
GatherPlan plan_gathering(const std::vector<CheckedDatabase>& databases,
                          const std::vector<FileIdentity>& identities,
                          const std::vector<std::string>& media, const CheckResult& result,
                          bool with_unused, std::ostream& err) {
  GatherPlan plan;
  PlanBuilder builder(plan, err);
  for (std::size_t i = 0; i < databases.size(); ++i) {
    builder.add({databases[i].path, database_target(databases[i].path, media), identities[i]},
                "database", "");
  }
  for (const CheckedReference& checked : result.references) {
    const std::string what = std::string(kind_name(checked.reference.kind)) + " " +
                             escape_unprintable(cp437_to_utf8(checked.reference.name));
    std::string line = std::string(status_name(checked.status)) + " " + what;
    if (checked.status == ReferenceStatus::kMissing || checked.status ==
        ReferenceStatus::kUndetermined) {
      for (std::size_t i = 0; i < checked.near.size(); ++i) {
        const ReferencedFile file = result.file(checked.near[i]);
        line += i == 0 ? " (near: " : ", ";
        line += escape_unprintable(file.below);
        builder.add(file, "near", brought_by(checked));
      }
      plan.not_gathered.push_back(line + (checked.near.empty() ? "" : ")"));
      continue;
    }
    if (checked.leaves_folder) {
      // Copied by its name, it would land outside the destination.
      err << "medrefs-check: not gathered: " << escape_unprintable(cp437_to_utf8(
                                                   checked.reference.name))
          << " leads outside the media folders\n";
      plan.not_gathered.push_back("outside " + what);
      continue;
    }
    bool clash = false;
    for (std::size_t i = 0; i < checked.files.size(); ++i) {
      const ReferencedFile file = result.file(checked.files[i]);
      if (checked.status == ReferenceStatus::kAmbiguous) {
        line += i == 0 ? ": " : ", ";
        line += escape_unprintable(file.below);
      }
      clash = !builder.add(file, reason_of_status(checked.status), brought_by(checked)) || clash;
    }
    if (checked.status == ReferenceStatus::kAmbiguous) plan.not_gathered.push_back(line);
    if (clash) plan.not_gathered.push_back("clash " + what);
  }
  for (const MentionedFile& mentioned : result.mentioned) {
    std::string brought = "records";
    for (std::uint32_t record : mentioned.records) {
      brought += ' ';
      brought += std::to_string(record);
    }
    builder.add(result.file(mentioned.file), "mentioned", brought + " (" +
                std::string(reason_name(mentioned.reason)) + ")");
  }
  if (with_unused) {
    for (std::uint32_t file : result.unused) builder.add(result.file(file), "unused", "");
  }
  return plan;
}

// page_folder: where the page goes in the gathering (with --html), as a target folder.
bool gather_files(const CheckOptions& options, const CheckReport& report,
                  const std::vector<FileIdentity>& identities, const MediaFiles& files,
                  const std::string& page_folder, WriteGuard guard, std::ostream& err,
                  bool progress) {
  const GatherPlan plan = plan_gathering(report.databases, identities, report.media,
                                         report.result, options.with_unused, err);
  GatherOptions gather_options;
  for (const MediaFile& file : files.files) guard.media.push_back(file.identity);
  std::sort(guard.media.begin(), guard.media.end());
  gather_options.guard = std::move(guard);
  gather_options.error = [&](const std::string& line) {
    if (progress) err << '\n';
    err << "medrefs-check: " << escape_unprintable(line) << '\n';
  };
  if (progress) {
    gather_options.progress = [&](const GatherProgress& p) {
      err << "\rmedrefs-check: gathered " << p.files << " of " << p.total << " files, " << p.bytes
          << " bytes" << std::flush;
    };
  }
  std::map<std::string, std::string> targets;  // by source
  for (const GatherItem& item : plan.items) targets.emplace(item.source, item.target);
  if (!options.html.empty()) {
    gather_options.page_folder = page_folder;
    gather_options.page = [&](PageWriter& writer) {
      if (progress) err << '\n';
      // The page links the gathered copies; a file left out has no link.
      const auto link = [&](const ReferencedFile& file) {
        const auto target = targets.find(file.path);
        return target == targets.end() ? std::string()
                                       : link_in_gathering(page_folder, target->second);
      };
      return write_check_page_through(report, link, writer, err, progress);
    };
  }
  const bool ok = gather(plan, options.gather, gather_options);
  if (progress) err << '\n';
  return ok;
}

// The data bases of a run and its media folders; false after a message.
struct Production {
  std::vector<CheckedDatabase> databases;
  std::vector<std::string> media;
};

std::string below_folder(const std::string& folder, const std::string& path) {
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

bool find_production(const CheckOptions& options, Production& production, std::ostream& err) {
  std::vector<std::string> tried;
  const std::string single = find_database(options.database, tried);
  const std::string folder = resolve_dos_path(options.database);
  const bool is_production_folder = single.empty() && is_folder(folder);
  std::vector<std::string> found;
  if (!single.empty()) found.push_back(single);
  if (is_production_folder) found = find_databases(options.database, tried);
  if (!options.databases.empty()) {
    found.clear();
    for (const std::string& name : options.databases) {
      std::vector<std::string> tried_here;
      std::string path = find_database(name, tried_here);
      if (path.empty() && is_production_folder) {
        path = find_database(folder + "/" + name, tried_here);
      }
      if (path.empty()) {
        err << "medrefs-check: no data base " << escape_unprintable(name) << " (tried";
        for (const std::string& t : tried_here) err << ' ' << escape_unprintable(t);
        err << ")\n";
        return false;
      }
      found.push_back(path);
    }
  }
  if (found.empty()) {
    if (is_production_folder) {
      err << "medrefs-check: no data base in the folder " << escape_unprintable(folder)
          << ": no file there or below it has a name ending in .dta\n";
    } else {
      err << "medrefs-check: no data base " << escape_unprintable(options.database) << " (tried";
      for (const std::string& path : tried) err << ' ' << escape_unprintable(path);
      err << ")\n";
    }
    return false;
  }
  for (const std::string& path : found) {
    production.databases.push_back(
        {path, is_production_folder ? below_folder(folder, path) : path, 1, 0});
  }
  production.media = options.media;
  if (production.media.empty()) {
    production.media = {is_production_folder ? folder : folder_of(found.front())};
  }
  return true;
}

// The texts of the records that mention a file, read again: kept during the first reading,
// they would cost a copy of every record that names a file.
CommandTexts texts_of_mentions(const Production& production, const CheckOptions& options,
                               const CheckResult& result) {
  CommandTexts texts;
  std::vector<std::uint32_t> wanted;
  for (const MentionedFile& file : result.mentioned) {
    wanted.insert(wanted.end(), file.records.begin(), file.records.end());
  }
  if (wanted.empty()) return texts;
  std::sort(wanted.begin(), wanted.end());
  std::uint32_t record = 0;
  std::ostringstream ignored;  // the first reading reported every failure
  for (const CheckedDatabase& database : production.databases) {
    record = database.first_record - 1;
    std::uint32_t records = 0;
    read_records(database.path, options.owner, [&](std::string_view text) {
      ++record;
      if (std::binary_search(wanted.begin(), wanted.end(), record)) texts.add(record, text);
    }, records, ignored);
  }
  return texts;
}

}  // namespace

std::vector<std::string> find_databases(const std::string& name, std::vector<std::string>& tried) {
  const std::string one = find_database(name, tried);
  if (!one.empty()) return {one};
  // A production's folder stands for every data base below it.
  const std::string folder = resolve_dos_path(name);
  std::vector<std::string> found;
  if (!is_folder(folder)) return found;
  const MediaFiles files = find_media_files({folder});
  for (const MediaFile& file : files.files) {
    const std::size_t slash = file.path.rfind('/');
    const std::string leaf = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
    if (normalise_database_name(leaf) == lower_case(leaf)) {
      found.push_back(shown_path(folder, file.path));
    }
  }
  return found;
}

std::string find_database(const std::string& name, std::vector<std::string>& tried) {
  for (const std::string& path : {name, resolve_dos_path(name),
                                  resolve_dos_path(normalise_database_name(name))}) {
    if (std::find(tried.begin(), tried.end(), path) != tried.end()) continue;
    tried.push_back(path);
    if (is_file(path)) return path;
  }
  return "";
}

int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err, bool progress) {
  Production production;
  if (!find_production(options, production, err)) return 2;
  const std::vector<std::string>& media = production.media;
  std::vector<FileIdentity> identities(production.databases.size());
  for (std::size_t i = 0; i < identities.size(); ++i) {
    identify_file(production.databases[i].path, identities[i]);
  }
  WriteGuard guard;
  guard.force = options.force;
  guard.database = identities.front();
  guard.databases.assign(identities.begin() + 1, identities.end());
  std::sort(guard.databases.begin(), guard.databases.end());
  for (const std::string& folder : media) {
    const std::string why = not_a_folder(folder);
    if (!why.empty()) {
      err << "medrefs-check: " << escape_unprintable(folder) << ": " << why << '\n';
      return 2;
    }
    FileIdentity identity;
    if (identify_file(folder, identity)) guard.folders.push_back(identity);
  }
  std::sort(guard.folders.begin(), guard.folders.end());
  LeftOut left_out;
  std::string page_folder;  // with --gather, the page's folder inside the gathering
  if (!options.gather.empty() && !options.html.empty() &&
      !page_folder_in_gathering(options.html, page_folder)) {
    err << "medrefs-check: --html " << escape_unprintable(options.html)
        << ": with --gather the page's folder is inside the gathering, and this one leads out "
           "of it\n";
    return 2;
  }
  if (!options.gather.empty()) {
    const std::string refused = refused_destination(options.gather, guard, left_out);
    if (!refused.empty()) {
      err << "medrefs-check: " << escape_unprintable(refused) << '\n';
      return 2;
    }
  }
  if (!options.html.empty() && options.gather.empty()) {
    // A page folder inside a media folder holds the page's files, not the production's.
    struct stat st;
    if (stat(options.html.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      left_out.folders.push_back(identity_of(st));
    }
  }
  // The files first, so that each record's words can be looked up among them as it is read.
  const MediaFiles files = find_media_files(media, left_out);
  const NameMatcher matcher(files);
  Mentions mentions(matcher, files);
  // The page lists every record with its command.
  ReferenceCollector collector(options.where || !options.html.empty());
  bool failed = false;
  for (CheckedDatabase& database : production.databases) {
    collector.start_database();
    database.first_record = collector.records_read() + 1;
    const auto read = [&](std::string_view text) {
      collector.read_command(text);
      if (!files.files.empty()) mentions.read_command(collector.records_read(), text);
    };
    const std::int16_t status =
        read_records(database.path, options.owner, read, database.records, err);
    if (status != kStatusSuccess && database.records == 0 && status != kStatusBufferTooShort &&
        production.databases.size() == 1) {
      return 2;
    }
    failed = failed || status != kStatusSuccess;
  }
  for (const std::string& error : files.errors) {
    err << "medrefs-check: cannot read the folder " << escape_unprintable(error) << '\n';
  }
  const CheckResult result =
      check_references(collector, matcher, files, options.extensions, identities, mentions);
  const CommandTexts mentioned_texts =
      options.where || options.json ? CommandTexts() : texts_of_mentions(production, options,
                                                                         result);
  const CheckReport report{production.databases, media, collector, result,
                           options.where ? collector.commands() : mentioned_texts};
  if (options.json) print_check_json(report, out);
  else print_check_text(report, options.where, out);
  out.flush();
  failed = failed || !files.errors.empty();
  if (!options.html.empty() && options.gather.empty()) {
    // The page replaces its own files of an earlier run, never a file of the production.
    WriteGuard page_guard = guard;
    page_guard.force = true;
    for (const MediaFile& file : files.files) page_guard.media.push_back(file.identity);
    std::sort(page_guard.media.begin(), page_guard.media.end());
    failed = !write_check_page(report, options.html, page_guard, err, progress) || failed;
  }
  if (!options.gather.empty()) {
    failed = !gather_files(options, report, identities, files, page_folder, std::move(guard), err,
                           progress) ||
             failed;
  }
  if (!out) {
    err << "medrefs-check: cannot write the standard output\n";
    return 2;
  }
  if (failed) return 2;
  return result.missing + result.ambiguous + result.undetermined > 0 ? 1 : 0;
}

}  // namespace medrefs
