#include "check/check_output.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <streambuf>

#include "check/dos_text.h"

namespace medrefs {
namespace {

using nlohmann::ordered_json;

// For the reader's eye: names and commands from DOS are code page 437, paths are the system's.
std::string shown(std::string_view text) { return escape_unprintable(text); }
std::string shown_dos(std::string_view text) { return escape_unprintable(cp437_to_utf8(text)); }

// What shown or shown_dos gives, written without a copy where they change nothing.
struct Shown {
  std::string_view text;
  bool dos = false;
};
std::ostream& operator<<(std::ostream& out, const Shown& text) {
  if (is_printable_ascii(text.text)) return out << text.text;
  return out << (text.dos ? shown_dos(text.text) : shown(text.text));
}
Shown as_dos(std::string_view text) { return {text, true}; }

// Hands what is written on to a stream a block at a time: the standard output goes through the
// C library, a call for every piece otherwise.
class BlockBuffer : public std::streambuf {
 public:
  explicit BlockBuffer(std::ostream& target) : target_(target), block_(kBlockSize) {
    setp(block_.data(), block_.data() + block_.size());
  }
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;
  ~BlockBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    sync();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override {
    if (pptr() != pbase()) target_.write(pbase(), pptr() - pbase());
    setp(block_.data(), block_.data() + block_.size());
    return target_ ? 0 : -1;
  }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  std::ostream& target_;
  std::vector<char> block_;
};

std::string_view title_of(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kPicture: return "Pictures:";
    case ResourceKind::kAnimation: return "Animations:";
    case ResourceKind::kFont: return "Fonts:";
    case ResourceKind::kSpeech: return "Speech:";
  }
  return "";
}

// Which data base a record (in the collector's numbering) is in, and its number there.
struct LocalRecord {
  std::size_t database = 0;
  std::uint32_t number = 0;
};

LocalRecord local_record(const std::vector<CheckedDatabase>& databases, std::uint32_t record) {
  std::size_t i = databases.size() - 1;
  while (i > 0 && databases[i].first_record > record) --i;
  return {i, record - databases[i].first_record + 1};
}

// "record 16", or with several data bases "HARBOUR.DTA:16".
std::string record_label(const CheckReport& report, std::uint32_t record) {
  if (report.databases.size() == 1) return "record " + std::to_string(record);
  const LocalRecord local = local_record(report.databases, record);
  return shown(report.databases[local.database].label) + ":" + std::to_string(local.number);
}

// record_label, written without a copy.
struct RecordLabel {
  const CheckReport& report;
  std::uint32_t record = 0;
};
std::ostream& operator<<(std::ostream& out, const RecordLabel& label) {
  if (label.report.databases.size() == 1) return out << "record " << label.record;
  return out << record_label(label.report, label.record);
}

// With one media folder the path below it says all; with several, the folder is shown too.
std::string path_for_reader(const ReferencedFile& file, std::size_t folders) {
  return shown(folders == 1 && !file.below.empty() ? file.below : file.path);
}

std::string listed(const CheckResult& result, const std::vector<std::uint32_t>& files,
                   std::size_t folders) {
  std::string text;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) text += ", ";
    text += path_for_reader(result.file(files[i]), folders);
  }
  return text;
}

std::string outcome_text(const CheckResult& result, const CheckedReference& checked,
                         std::size_t folders) {
  switch (checked.status) {
    case ReferenceStatus::kFound:
      return path_for_reader(result.file(checked.files.front()), folders);
    case ReferenceStatus::kMissing:
      if (checked.near.empty()) return "MISSING";
      return "MISSING (near: " + listed(result, checked.near, folders) + ")";
    case ReferenceStatus::kUndetermined: {
      const std::string why = result.why(checked);
      return why.empty() ? "UNDETERMINED" : "UNDETERMINED (" + shown(why) + ")";
    }
    case ReferenceStatus::kAmbiguous:
      break;
  }
  return "AMBIGUOUS: " + listed(result, checked.files, folders);
}

// The unset words of an undetermined name's kind, by record.
std::vector<const UnsetWord*> unset_of(const ReferenceCollector& collector, ResourceKind kind) {
  std::vector<const UnsetWord*> words;
  for (const UnsetWord& word : collector.unset_words()) {
    if (word.kind == kind) words.push_back(&word);
  }
  return words;
}

std::string warning_detail(const CheckReport& report, const Warning& warning) {
  switch (warning.kind) {
    case WarningKind::kListFull:
      break;  // written by put_warning_detail
    case WarningKind::kTableFull:
      return " (variable " + shown_dos(warning.name) + " not stored: table full)";
    case WarningKind::kCapitalExtension: {
      std::string detail = " (not listed by this calc";
      const auto other = report.collector.find(ResourceKind::kPicture, warning.name);
      if (other && !other->records.empty()) {
        detail += ", listed through " + record_label(report, other->records.front());
      }
      return detail + ")";
    }
    case WarningKind::kDisplayFont: {
      std::string detail = " (took ";
      if (!warning.taken.empty() && warning.taken.front() == '"') {
        detail += shown_dos(warning.taken);
      } else {
        detail += "\"" + shown_dos(warning.taken) + "\" (" + shown_dos(warning.taken_value) + ")";
      }
      if (warning.name.empty()) return detail + " from inside the displayed text)";
      return detail + "; the font argument " + shown_dos(warning.name) + " is not in the report)";
    }
    case WarningKind::kLetterCase:
    case WarningKind::kLeadingBlank:
      break;
  }
  return "";
}

void put_warning_detail(const CheckReport& report, const Warning& warning, std::ostream& out) {
  // The most frequent by far: a script that names more files than a list holds has one a name.
  if (warning.kind == WarningKind::kListFull) {
    out << " (" << as_dos(warning.name) << " not in the report: list full)";
    return;
  }
  out << warning_detail(report, warning);
}

void print_records(const CheckReport& report, std::span<const std::uint32_t> records,
                   const std::vector<const UnsetWord*>& unset, std::ostream& out) {
  auto next_unset = unset.begin();
  for (std::uint32_t record : records) {
    out << "      " << RecordLabel{report, record} << ": "
        << as_dos(report.commands.find(record));
    const char* separator = " (unset: ";
    for (; next_unset != unset.end() && (*next_unset)->record <= record; ++next_unset) {
      if ((*next_unset)->record != record) continue;
      out << separator << shown_dos((*next_unset)->word);
      separator = ", ";
    }
    if (separator[0] == ',') out << ')';
    out << '\n';
  }
}

void print_header(const CheckReport& report, std::ostream& out) {
  out << (report.databases.size() == 1 ? "Data base: " : "Data bases: ");
  for (std::size_t i = 0; i < report.databases.size(); ++i) {
    const CheckedDatabase& database = report.databases[i];
    out << (i > 0 ? ", " : "") << shown(database.path) << " (" << database.records
        << (database.records == 1 ? " record" : " records") << ")";
  }
  out << "\nMedia:";
  for (const std::string& folder : report.media) out << ' ' << shown(folder);
  out << '\n';
}

void print_mentioned(const CheckReport& report, std::ostream& out) {
  const CheckResult& result = report.result;
  out << "\nMentioned:\n";
  for (const MentionedFile& file : result.mentioned) {
    out << "  " << path_for_reader(result.file(file.file), report.media.size()) << ": "
        << reason_name(file.reason) << '\n';
    print_records(report, file.records, {}, out);
  }
  if (result.mentioned.empty()) out << "  (none)\n";
}

}  // namespace

void print_check_text(const CheckReport& report, bool where, std::ostream& target) {
  BlockBuffer block(target);
  std::ostream out(&block);
  out.imbue(target.getloc());
  const CheckResult& result = report.result;
  print_header(report, out);
  for (ResourceKind kind : kKinds) {
    out << '\n' << title_of(kind) << '\n';
    bool any = false;
    for (const CheckedReference& checked : result.references) {
      if (checked.reference.kind != kind) continue;
      any = true;
      out << "  " << as_dos(checked.reference.name) << ": "
          << outcome_text(result, checked, report.media.size());
      if (!checked.reference.in_report) out << " (not in the report: list full)";
      out << '\n';
      if (!where) continue;
      const std::vector<const UnsetWord*> unset =
          checked.reference.name == kUnDetermined
              ? unset_of(report.collector, kind)
              : std::vector<const UnsetWord*>{};
      print_records(report, checked.reference.records, unset, out);
    }
    if (!any) out << "  (none)\n";
  }
  print_mentioned(report, out);
  out << "\nUnused:\n";
  for (std::uint32_t file : result.unused) {
    out << "  " << path_for_reader(result.file(file), report.media.size()) << '\n';
  }
  if (result.unused.empty()) out << "  (none)\n";
  out << "\nWarnings:\n";
  for (const Warning& warning : report.collector.warnings()) {
    out << "  " << RecordLabel{report, warning.record} << ", " << warning_name(warning.kind)
        << ": " << as_dos(warning.text);
    put_warning_detail(report, warning, out);
    out << '\n';
  }
  if (report.collector.warnings().empty()) out << "  (none)\n";
  out << "\nfound " << result.found << ", missing " << result.missing << ", ambiguous "
      << result.ambiguous << ", undetermined " << result.undetermined << ", mentioned "
      << result.mentioned.size() << ", unused " << result.unused.size() << ", warnings "
      << report.collector.warnings().size() << '\n';
  out.flush();
}

namespace {

// One value as JSON on one line. A path that is no valid UTF-8 has its stray bytes replaced:
// JSON holds only UTF-8.
std::string dumped(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Writes an array member, one element a line, each made by make(i) for i below count.
template <typename Make>
void write_array(std::ostream& out, std::string_view key, std::size_t count, Make make) {
  out << "  \"" << key << "\": [";
  for (std::size_t i = 0; i < count; ++i) {
    out << (i == 0 ? "\n    " : ",\n    ") << dumped(make(i));
  }
  out << (count == 0 ? "],\n" : "\n  ],\n");
}

// A reference's records: in the first data base that makes it, and per data base when several.
void add_records(const CheckReport& report, std::span<const std::uint32_t> records,
                 ordered_json& entry) {
  if (report.databases.size() == 1) {
    entry["records"] = std::vector<std::uint32_t>(records.begin(), records.end());
    return;
  }
  ordered_json databases = ordered_json::array();
  std::size_t current = report.databases.size();
  for (std::uint32_t record : records) {
    const LocalRecord local = local_record(report.databases, record);
    if (local.database != current) {
      current = local.database;
      databases.push_back({{"path", report.databases[current].path},
                           {"records", ordered_json::array()}});
    }
    databases.back()["records"].push_back(local.number);
  }
  entry["records"] = databases.empty() ? ordered_json::array() : databases[0]["records"];
  entry["databases"] = databases;
}

ordered_json reference_json(const CheckReport& report, const CheckedReference& checked) {
  const CheckResult& result = report.result;
  ordered_json entry;
  entry["kind"] = kind_name(checked.reference.kind);
  entry["name"] = cp437_to_utf8(checked.reference.name);
  entry["status"] = status_name(checked.status);
  if (checked.status == ReferenceStatus::kFound) {
    entry["path"] = result.file(checked.files.front()).path;
  }
  if (checked.status == ReferenceStatus::kAmbiguous) {
    ordered_json candidates = ordered_json::array();
    for (std::uint32_t file : checked.files) candidates.push_back(result.file(file).path);
    entry["candidates"] = candidates;
  }
  const std::string why = result.why(checked);
  if (!why.empty()) entry["why"] = why;
  if (!checked.near.empty()) {
    ordered_json near = ordered_json::array();
    for (std::uint32_t file : checked.near) near.push_back(result.file(file).path);
    entry["near"] = near;
  }
  if (checked.reference.name == kUnDetermined) {
    ordered_json unset = ordered_json::array();
    for (const UnsetWord* word : unset_of(report.collector, checked.reference.kind)) {
      ordered_json one = {{"record", word->record}, {"word", cp437_to_utf8(word->word)}};
      if (report.databases.size() > 1) {
        const LocalRecord local = local_record(report.databases, word->record);
        one["record"] = local.number;
        one["database"] = report.databases[local.database].path;
      }
      unset.push_back(one);
    }
    entry["unset"] = unset;
  }
  entry["in_report"] = checked.reference.in_report;
  add_records(report, checked.reference.records, entry);
  return entry;
}

// Quotes around a font argument left out: JSON says what the name is.
std::string unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return cp437_to_utf8(text);
}

ordered_json warning_json(const CheckReport& report, const Warning& warning) {
  ordered_json entry;
  entry["record"] = warning.record;
  if (report.databases.size() > 1) {
    const LocalRecord local = local_record(report.databases, warning.record);
    entry["database"] = report.databases[local.database].path;
    entry["record"] = local.number;
  }
  entry["kind"] = warning_name(warning.kind);
  entry["text"] = cp437_to_utf8(warning.text);
  if (!warning.name.empty()) {
    entry["name"] = warning.kind == WarningKind::kDisplayFont ? unquoted(warning.name)
                                                              : cp437_to_utf8(warning.name);
  }
  if (warning.kind == WarningKind::kDisplayFont) {
    entry["took"] = unquoted(warning.taken);
    entry["took_value"] = cp437_to_utf8(warning.taken_value);
  }
  if (warning.kind == WarningKind::kCapitalExtension) {
    const auto other = report.collector.find(ResourceKind::kPicture, warning.name);
    if (other && !other->records.empty()) entry["listed_by"] = other->records.front();
  }
  return entry;
}

}  // namespace

void print_check_json(const CheckReport& report, std::ostream& target) {
  BlockBuffer block(target);
  std::ostream out(&block);
  out.imbue(target.getloc());
  const CheckResult& result = report.result;
  out << "{\n  \"version\": 1,\n  \"database\": " << dumped(report.databases.front().path)
      << ",\n";
  if (report.databases.size() > 1) {
    write_array(out, "databases", report.databases.size(), [&](std::size_t i) {
      return ordered_json{{"path", report.databases[i].path},
                          {"records", report.databases[i].records}};
    });
  }
  out << "  \"media\": " << dumped(report.media) << ",\n";
  write_array(out, "references", result.references.size(), [&](std::size_t i) {
    return reference_json(report, result.references[i]);
  });
  write_array(out, "mentioned", result.mentioned.size(), [&](std::size_t i) {
    const MentionedFile& file = result.mentioned[i];
    ordered_json entry;
    entry["path"] = result.file(file.file).path;
    add_records(report, file.records, entry);
    entry["reason"] = reason_name(file.reason);
    return entry;
  });
  write_array(out, "unused", result.unused.size(),
              [&](std::size_t i) { return ordered_json(result.file(result.unused[i]).path); });
  write_array(out, "warnings", report.collector.warnings().size(), [&](std::size_t i) {
    return warning_json(report, report.collector.warnings()[i]);
  });
  const ordered_json counts = {
      {"found", result.found}, {"missing", result.missing}, {"ambiguous", result.ambiguous},
      {"undetermined", result.undetermined}, {"mentioned", result.mentioned.size()},
      {"unused", result.unused.size()}, {"warnings", report.collector.warnings().size()}};
  out << "  \"counts\": " << dumped(counts) << "\n}\n";
  out.flush();
}

}  // namespace medrefs
