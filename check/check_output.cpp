#include "check/check_output.h"

#include <nlohmann/json.hpp>

#include "check/dos_text.h"

namespace medrefs {
namespace {

// For the reader's eye: names and commands from DOS are code page 437, paths are the system's.
std::string shown(std::string_view text) { return escape_unprintable(text); }
std::string shown_dos(std::string_view text) { return escape_unprintable(cp437_to_utf8(text)); }

std::string_view title_of(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kPicture: return "Pictures:";
    case ResourceKind::kAnimation: return "Animations:";
    case ResourceKind::kFont: return "Fonts:";
    case ResourceKind::kSpeech: return "Speech:";
  }
  return "";
}

// With one media folder the path below it says all; with several, the folder is shown too.
std::string path_for_reader(const ReferencedFile& file, std::size_t folders) {
  return shown(folders == 1 && !file.below.empty() ? file.below : file.path);
}

std::string outcome_text(const CheckedReference& checked, std::size_t folders) {
  switch (checked.status) {
    case ReferenceStatus::kFound:
      return path_for_reader(checked.files.front(), folders);
    case ReferenceStatus::kMissing:
      return "MISSING";
    case ReferenceStatus::kUndetermined:
      return checked.why.empty() ? "UNDETERMINED" : "UNDETERMINED (" + shown(checked.why) + ")";
    case ReferenceStatus::kAmbiguous:
      break;
  }
  std::string text = "AMBIGUOUS: ";
  for (std::size_t i = 0; i < checked.files.size(); ++i) {
    if (i > 0) text += ", ";
    text += path_for_reader(checked.files[i], folders);
  }
  return text;
}

void print_warning(const Warning& warning, std::ostream& out) {
  out << "  record " << warning.record << ", " << warning_name(warning.kind) << ": "
      << shown_dos(warning.text);
  if (warning.kind == WarningKind::kListFull) {
    out << " (" << shown_dos(warning.name) << " not in the report: list full)";
  } else if (warning.kind == WarningKind::kTableFull) {
    out << " (variable " << shown_dos(warning.name) << " not stored: table full)";
  } else if (warning.kind == WarningKind::kCapitalExtension) {
    out << " (not listed under Pictures)";
  }
  out << '\n';
}

}  // namespace

void print_check_text(const CheckReport& report, bool where, std::ostream& out) {
  const CheckResult& result = report.result;
  const std::uint32_t records = report.collector.records_read();
  out << "Data base: " << shown(report.database) << " (" << records
      << (records == 1 ? " record" : " records") << ")\nMedia:";
  for (const std::string& folder : report.media) out << ' ' << shown(folder);
  out << '\n';
  for (ResourceKind kind : kKinds) {
    out << '\n' << title_of(kind) << '\n';
    bool any = false;
    for (const CheckedReference& checked : result.references) {
      if (checked.reference.kind != kind) continue;
      any = true;
      out << "  " << shown(checked.name) << ": " << outcome_text(checked, report.media.size());
      if (!checked.reference.in_report) out << " (not in the report: list full)";
      out << '\n';
      if (!where) continue;
      for (std::uint32_t record : checked.reference.records) {
        out << "      record " << record << ": " << shown_dos(report.collector.command(record))
            << '\n';
      }
    }
    if (!any) out << "  (none)\n";
  }
  out << "\nUnused:\n";
  for (const ReferencedFile& file : result.unused) {
    out << "  " << path_for_reader(file, report.media.size()) << '\n';
  }
  if (result.unused.empty()) out << "  (none)\n";
  out << "\nWarnings:\n";
  for (const Warning& warning : report.collector.warnings()) print_warning(warning, out);
  if (report.collector.warnings().empty()) out << "  (none)\n";
  out << "\nfound " << result.found << ", missing " << result.missing << ", ambiguous "
      << result.ambiguous << ", undetermined " << result.undetermined << ", unused "
      << result.unused.size() << ", warnings " << report.collector.warnings().size() << '\n';
}

void print_check_json(const CheckReport& report, std::ostream& out) {
  using nlohmann::ordered_json;
  const CheckResult& result = report.result;
  ordered_json doc;
  doc["version"] = 1;
  doc["database"] = report.database;
  doc["media"] = report.media;
  ordered_json references = ordered_json::array();
  for (const CheckedReference& checked : result.references) {
    ordered_json entry;
    entry["kind"] = kind_name(checked.reference.kind);
    entry["name"] = checked.name;
    entry["status"] = status_name(checked.status);
    if (checked.status == ReferenceStatus::kFound) entry["path"] = checked.files.front().path;
    if (!checked.why.empty()) entry["why"] = checked.why;
    if (checked.status == ReferenceStatus::kAmbiguous) {
      ordered_json candidates = ordered_json::array();
      for (const ReferencedFile& file : checked.files) candidates.push_back(file.path);
      entry["candidates"] = candidates;
    }
    entry["in_report"] = checked.reference.in_report;
    entry["records"] = checked.reference.records;
    references.push_back(entry);
  }
  doc["references"] = references;
  ordered_json unused = ordered_json::array();
  for (const ReferencedFile& file : result.unused) unused.push_back(file.path);
  doc["unused"] = unused;
  ordered_json warnings = ordered_json::array();
  for (const Warning& warning : report.collector.warnings()) {
    ordered_json entry;
    entry["record"] = warning.record;
    entry["kind"] = warning_name(warning.kind);
    entry["text"] = cp437_to_utf8(warning.text);
    if (!warning.name.empty()) entry["name"] = cp437_to_utf8(warning.name);
    warnings.push_back(entry);
  }
  doc["warnings"] = warnings;
  doc["counts"] = {{"found", result.found}, {"missing", result.missing},
                   {"ambiguous", result.ambiguous}, {"undetermined", result.undetermined},
                   {"unused", result.unused.size()},
                   {"warnings", report.collector.warnings().size()}};
  // A path that is no valid UTF-8 has its stray bytes replaced: JSON holds only UTF-8.
  out << doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace medrefs
