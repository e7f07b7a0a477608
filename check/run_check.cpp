#include "check/run_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "check/check_output.h"
#include "check/check_page.h"
#include "check/dos_text.h"
#include "check/gather.h"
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
    left_out.has_folder = S_ISDIR(st.st_mode);
    left_out.folder = identity_of(st);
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

// Reads every record in key-0 order into collector, as medrefs reads them: into one 128-byte
// buffer that is never cleared, so a short record leaves the end of the one before it; a record
// longer than the buffer ends the reading. 0 when the data base was read to its end.
std::int16_t read_records(const std::string& path, const std::string& owner,
                          ReferenceCollector& collector, std::ostream& err) {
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
    collector.read_command(std::string_view(buffer).substr(kCommandOffset, kCommandLength));
  }
  if (status == kStatusEndOfFile) return kStatusSuccess;
  err << failure_line(path, status, file->why()) << "; the check covers the "
      << collector.records_read() << " records before it\n";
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

GatherPlan plan_gathering(const std::string& database, const FileIdentity& database_identity,
                          const std::vector<std::string>& media, const CheckResult& result,
                          std::ostream& err) {
  GatherPlan plan;
  plan.items.push_back({database, database_target(database, media), database_identity});
  std::map<std::string, std::string> sources{{plan.items.front().target, database}};
  for (const CheckedReference& checked : result.references) {
    const std::string what = std::string(kind_name(checked.reference.kind)) + " " +
                             escape_unprintable(checked.name);
    if (checked.status != ReferenceStatus::kFound) {
      plan.not_gathered.push_back(std::string(status_name(checked.status)) + " " + what);
    } else if (checked.leaves_folder) {
      // Copied by its name, it would land outside the destination.
      err << "medrefs-check: not gathered: " << escape_unprintable(checked.name)
          << " leads outside the media folders\n";
      plan.not_gathered.push_back("outside " + what);
    } else {
      const ReferencedFile& file = checked.files.front();
      const auto [taken, is_new] = sources.try_emplace(file.below, file.path);
      if (is_new) {
        plan.items.push_back({file.path, file.below, file.identity});
      } else if (taken->second != file.path) {
        // Two media folders may hold a file at the same path below them; the first one wins.
        err << "medrefs-check: not gathered: " << escape_unprintable(file.path) << ": "
            << escape_unprintable(taken->second) << " is gathered at that path\n";
        plan.not_gathered.push_back("clash " + what);
      }
    }
  }
  return plan;
}

bool gather_files(const CheckOptions& options, const std::string& database,
                  const std::vector<std::string>& media, const MediaFiles& files,
                  const CheckResult& result, WriteGuard guard, std::ostream& err,
                  bool progress) {
  const GatherPlan plan = plan_gathering(database, guard.database, media, result, err);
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
  const bool ok = gather(plan, options.gather, gather_options);
  if (progress) err << '\n';
  return ok;
}

}  // namespace

std::string find_database(const std::string& name, std::vector<std::string>& tried) {
  for (const std::string& path : {name, resolve_dos_path(name),
                                  resolve_dos_path(normalise_database_name(name))}) {
    if (std::find(tried.begin(), tried.end(), path) != tried.end()) continue;
    tried.push_back(path);
    if (is_file(path)) return path;
  }
  // A production's folder stands for the one data base in it.
  const std::string folder = resolve_dos_path(name);
  if (!is_folder(folder)) return "";
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string file = entry.path().filename().string();
    if (normalise_database_name(file) == lower_case(file) && is_file(entry.path().string())) {
      found.push_back(entry.path().string());
    }
  }
  if (found.size() == 1) return found.front();
  tried.push_back(folder + "/*.dta (" + std::to_string(found.size()) + " there)");
  return "";
}

int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err, bool progress) {
  std::vector<std::string> tried;
  const std::string database = find_database(options.database, tried);
  if (database.empty()) {
    err << "medrefs-check: no data base " << escape_unprintable(options.database) << " (tried";
    for (const std::string& path : tried) err << ' ' << escape_unprintable(path);
    err << ")\n";
    return 2;
  }
  const std::vector<std::string> media =
      options.media.empty() ? std::vector<std::string>{folder_of(database)} : options.media;
  WriteGuard guard;
  guard.force = options.force;
  identify_file(database, guard.database);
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
  if (!options.gather.empty()) {
    const std::string refused = refused_destination(options.gather, guard, left_out);
    if (!refused.empty()) {
      err << "medrefs-check: " << escape_unprintable(refused) << '\n';
      return 2;
    }
  }
  ReferenceCollector collector;
  const std::int16_t read_status = read_records(database, options.owner, collector, err);
  if (read_status != kStatusSuccess && collector.records_read() == 0 &&
      read_status != kStatusBufferTooShort) {
    return 2;
  }
  const MediaFiles files = find_media_files(media, left_out);
  for (const std::string& error : files.errors) {
    err << "medrefs-check: cannot read the folder " << escape_unprintable(error) << '\n';
  }
  const CheckResult result =
      check_references(collector.references(), files, options.extensions, guard.database);
  const CheckReport report{database, media, collector, result};
  if (options.json) print_check_json(report, out);
  else print_check_text(report, options.where, out);
  out.flush();
  bool failed = read_status != kStatusSuccess || !files.errors.empty();
  if (!options.html.empty()) {
    // The page replaces its own files of an earlier run, never a file of the production.
    WriteGuard page_guard = guard;
    page_guard.force = true;
    for (const MediaFile& file : files.files) page_guard.media.push_back(file.identity);
    std::sort(page_guard.media.begin(), page_guard.media.end());
    failed = !write_check_page(report, options.html, page_guard, err, progress) || failed;
  }
  if (!options.gather.empty()) {
    failed = !gather_files(options, database, media, files, result, std::move(guard), err,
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
