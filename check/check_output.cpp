/*
 * Prints a finished CheckReport, either as text for a reader or as one JSON document. Both forms
 * walk the same references, mentioned files, unused files, warnings and counts, and leave the
 * report unchanged. When there are several data bases, the collector's running record numbers pass
 * through local_record, which needs at least one data base and ascending first records. Text lines
 * are built in a string and go through a BlockBuffer to the target stream, while the JSON goes
 * through a JsonWriter piece by piece. Both end with a flush, without which the tail of the output
 * could stay behind in a buffer.
 */
#include "check/check_output.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <streambuf>

#include "check/dos_text.h"
#include "check/json_writer.h"

namespace medrefs {
namespace {

using nlohmann::ordered_json;

// For the reader's eye: names and commands from DOS are code page 437, paths are the system's.
std::string shown(std::string_view text) { return escape_unprintable(text); }
// The conversion comes first, so that the escaping works on UTF-8 and not on raw code page 437
// bytes.
std::string shown_dos(std::string_view text) { return escape_unprintable(cp437_to_utf8(text)); }

// What shown_dos gives, appended to line without a copy where it changes nothing.
void append_dos(std::string& line, std::string_view text) {
  // The shortcut gives the same text because printable ASCII has the same bytes in code page 437
  // and UTF-8 and needs no escape: "n1.pcx" is appended as it is.
  if (is_printable_ascii(text)) line += text;
  else line += shown_dos(text);
}

// The lines of the long lists are made in a string and written in one piece: a piece written
// to a stream costs far more than one appended to a string.
void write_line(std::ostream& out, const std::string& line) {
  // An unformatted write takes the length from the string and ignores any field width set on the
  // stream.
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// Hands what is written on to a stream a block at a time: the standard output goes through the
// C library, a call for every piece otherwise.
class BlockBuffer : public std::streambuf {
 public:
  // block_ gets its full size here and is never resized, so the pointers given to setp stay valid
  // for the life of the buffer.
  explicit BlockBuffer(std::ostream& target) : target_(target), block_(kBlockSize) {
    setp(block_.data(), block_.data() + block_.size());
  }
  // A copy would take over put pointers that lead into the other object's block.
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;
  // Hands on what is still in the block. The result is dropped, so a failure at this point shows
  // only in the target's own state.
  ~BlockBuffer() override { sync(); }

 protected:
  // Called when the block has no room for c. Emptying the block first guarantees room, so c can be
  // stored without another check. This holds for a failed target too, since sync resets the block
  // either way.
  int_type overflow(int_type c) override {
    sync();
    // With eof there is no character to store. not_eof turns it into some other value, because
    // returning eof itself would report a failure.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    // Storing through pptr() does not move it; without this step the next character would
    // overwrite c.
    pbump(1);
    return c;
  }
  // Writes the filled part of the block to the target, but does not flush the target itself. The
  // -1 for a failed target makes a flush of the stream above set its badbit.
  int sync() override {
    if (pptr() != pbase()) target_.write(pbase(), pptr() - pbase());
    // Puts the write position back to the start; otherwise the same bytes would go out again at
    // the next sync.
    setp(block_.data(), block_.data() + block_.size());
    return target_ ? 0 : -1;
  }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  std::ostream& target_;
  std::vector<char> block_;
};

// The switch has no default, so a compiler can warn when a new kind lacks a title. The empty
// return covers only values outside the enumeration.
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
  // An index into the report's data bases, from 0, whereas number counts from 1.
  std::size_t database = 0;
  std::uint32_t number = 0;
};

// Walks back from the last data base to the one whose first record is not above the given record.
// With first records 1 and 101, record 150 gives index 1 and number 50, and record 100 gives index
// 0 and number 100. An empty list would make the starting index wrap around.
LocalRecord local_record(const std::vector<CheckedDatabase>& databases, std::uint32_t record) {
  std::size_t i = databases.size() - 1;
  while (i > 0 && databases[i].first_record > record) --i;
  return {i, record - databases[i].first_record + 1};
}

// "record 16", or with several data bases "HARBOUR.DTA:16".
std::string record_label(const CheckReport& report, std::uint32_t record) {
  // With one data base the collector's number is shown unchanged.
  if (report.databases.size() == 1) return "record " + std::to_string(record);
  const LocalRecord local = local_record(report.databases, record);
  return shown(report.databases[local.database].label) + ":" + std::to_string(local.number);
}

// What record_label gives, appended to line.
void append_label(std::string& line, const CheckReport& report, std::uint32_t record) {
  // The several data bases case is left to record_label. The wording built below for a single one
  // must stay the same as there.
  if (report.databases.size() != 1) {
    line += record_label(report, record);
    return;
  }
  // A 32-bit number has at most 10 digits, so to_chars cannot run out of room and its error code
  // needs no check. It writes no closing zero, hence the length taken from the end pointer.
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, record).ptr;
  line.append("record ").append(digits, static_cast<std::size_t>(end - digits));
}

// With one media folder the path below it says all; with several, the folder is shown too.
std::string path_for_reader(const ReferencedFile& file, std::size_t folders) {
  // A file whose path below the folder is empty is shown with its full path, even with one folder.
  return shown(folders == 1 && !file.below.empty() ? file.below : file.path);
}

// Joins the paths with a comma and a blank, in the order of files; an empty list gives an empty
// string.
std::string listed(const CheckResult& result, const std::vector<std::uint32_t>& files,
                   std::size_t folders) {
  std::string text;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) text += ", ";
    text += path_for_reader(result.file(files[i]), folders);
  }
  return text;
}

// Makes the part of a name's line that follows the colon. A found reference must have at least one
// file, since the first is taken without a check.
std::string outcome_text(const CheckResult& result, const CheckedReference& checked,
                         std::size_t folders) {
  switch (checked.status) {
    case ReferenceStatus::kFound:
      return path_for_reader(result.file(checked.files.front()), folders);
    case ReferenceStatus::kMissing:
      if (checked.near.empty()) return "MISSING";
      // Near names are added only when there are some, as in "MISSING (near: A.PCX, B.PCX)".
      return "MISSING (near: " + listed(result, checked.near, folders) + ")";
    case ReferenceStatus::kUndetermined: {
      const std::string why = result.why(checked);
      return why.empty() ? "UNDETERMINED" : "UNDETERMINED (" + shown(why) + ")";
    }
    // Leaves the switch for the return below, which lists every candidate file.
    case ReferenceStatus::kAmbiguous:
      break;
  }
  return "AMBIGUOUS: " + listed(result, checked.files, folders);
}

// The unset words of an undetermined name's kind, by record.
std::vector<const UnsetWord*> unset_of(const ReferenceCollector& collector, ResourceKind kind) {
  // These are pointers, not copies, so they hold only while the collector's words stay in place.
  // The collector's order is kept, and print_records depends on it.
  std::vector<const UnsetWord*> words;
  for (const UnsetWord& word : collector.unset_words()) {
    if (word.kind == kind) words.push_back(&word);
  }
  return words;
}

// Returns what follows the command in a warning's line. The text begins with a blank because it is
// joined on directly, and it is empty for kinds that have nothing to add.
std::string warning_detail(const CheckReport& report, const Warning& warning) {
  switch (warning.kind) {
    case WarningKind::kListFull:
      break;  // written by put_warning_detail
    case WarningKind::kTableFull:
      return " (variable " + shown_dos(warning.name) + " not stored: table full)";
    case WarningKind::kCapitalExtension: {
      // The name is looked up among the pictures. If some command does list it, the first such
      // record is named: " (not listed by this calc, listed through record 12)". Otherwise the
      // bracket closes right after "calc".
      std::string detail = " (not listed by this calc";
      const auto other = report.collector.find(ResourceKind::kPicture, warning.name);
      if (other && !other->records.empty()) {
        detail += ", listed through " + record_label(report, other->records.front());
      }
      return detail + ")";
    }
    case WarningKind::kDisplayFont: {
      // A taken text that starts with a quote is printed as it stands. Any other is put in quotes
      // and followed by its value, so F with the value ROMAN reads "F" (ROMAN).
      std::string detail = " (took ";
      if (!warning.taken.empty() && warning.taken.front() == '"') {
        detail += shown_dos(warning.taken);
      } else {
        detail += "\"" + shown_dos(warning.taken) + "\" (" + shown_dos(warning.taken_value) + ")";
      }
      // With an empty name there is no font argument to mention, so the shorter ending is used.
      if (warning.name.empty()) return detail + " from inside the displayed text)";
      return detail + "; the font argument " + shown_dos(warning.name) + " is not in the report)";
    }
    case WarningKind::kLetterCase:
    case WarningKind::kLeadingBlank:
      break;
  }
  return "";
}

// Appends the list-full text straight to the line, saving the temporary strings that the other
// kinds get from warning_detail.
void append_warning_detail(std::string& line, const CheckReport& report,
                           const Warning& warning) {
  // The most frequent by far: a script that names more files than a list holds has one a name.
  if (warning.kind == WarningKind::kListFull) {
    line += " (";
    append_dos(line, warning.name);
    line += " not in the report: list full)";
    return;
  }
  line += warning_detail(report, warning);
}

// Goes through records and unset words together in one pass, so both must be in ascending record
// order. With records 3 and 7 and words at 3, 5 and 7, the word at 5 is passed over when record 7
// is reached. A word out of order would be lost, because next_unset never moves back.
void print_records(const CheckReport& report, std::span<const std::uint32_t> records,
                   const std::vector<const UnsetWord*>& unset, std::ostream& out) {
  auto next_unset = unset.begin();
  std::string line;
  for (std::uint32_t record : records) {
    // Assigning instead of making a new string keeps the memory of the previous line in use.
    line.assign("      ");
    append_label(line, report, record);
    line += ": ";
    append_dos(line, report.commands.find(record));
    // Also serves as a flag: it holds the opening text until a word is written, and a comma from
    // then on.
    const char* separator = " (unset: ";
    for (; next_unset != unset.end() && (*next_unset)->record <= record; ++next_unset) {
      if ((*next_unset)->record != record) continue;
      line += separator;
      line += shown_dos((*next_unset)->word);
      separator = ", ";
    }
    // The comma shows that a bracket was opened. A record without unset words gets neither
    // bracket.
    if (separator[0] == ',') line += ')';
    line += '\n';
    write_line(out, line);
  }
}

// Writes each data base with its record count, using the singular for exactly 1: "1 record", but
// "0 records".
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

// The records are printed whether or not the caller asked for them with where. The empty list of
// unset words keeps the "(unset: ...)" part out.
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

// Writes through its own stream on top of a BlockBuffer. block is declared before out, so it
// outlives the stream that uses it.
void print_check_text(const CheckReport& report, bool where, std::ostream& target) {
  BlockBuffer block(target);
  std::ostream out(&block);
  // A new stream starts with the global locale; this makes the numbers written with << follow the
  // target's locale instead.
  out.imbue(target.getloc());
  const CheckResult& result = report.result;
  print_header(report, out);
  std::string line;
  // The whole reference list is scanned once for each kind, which groups the names by kind while
  // keeping their order within it.
  for (ResourceKind kind : kKinds) {
    out << '\n' << title_of(kind) << '\n';
    bool any = false;
    for (const CheckedReference& checked : result.references) {
      if (checked.reference.kind != kind) continue;
      any = true;
      line.assign("  ");
      append_dos(line, checked.reference.name);
      line += ": ";
      line += outcome_text(result, checked, report.media.size());
      if (!checked.reference.in_report) line += " (not in the report: list full)";
      line += '\n';
      write_line(out, line);
      if (!where) continue;
      // Only the entry for undetermined names has unset words to show. For every other name the
      // list is empty, and print_records adds nothing.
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
  // A finished line reads, for example, "record 5000, list-full: " followed by the command and
  // then the detail for that kind.
  for (const Warning& warning : report.collector.warnings()) {
    line.assign("  ");
    append_label(line, report, warning.record);
    line.append(", ").append(warning_name(warning.kind)).append(": ");
    append_dos(line, warning.text);
    append_warning_detail(line, report, warning);
    line += '\n';
    write_line(out, line);
  }
  if (report.collector.warnings().empty()) out << "  (none)\n";
  out << "\nfound " << result.found << ", missing " << result.missing << ", ambiguous "
      << result.ambiguous << ", undetermined " << result.undetermined << ", mentioned "
      << result.mentioned.size() << ", unused " << result.unused.size() << ", warnings "
      << report.collector.warnings().size() << '\n';
  // Sends the last, partly filled block to the target. A failed write stays visible to the caller
  // in the target's state.
  out.flush();
}

namespace {

// Writes an array member, one element a line, each written by write(i) for i below count.
template <typename Write>
void write_array(JsonWriter& json, std::string_view key, std::size_t count, Write write) {
  // Ends with a comma even when the array is empty, as in "unused": [], so the caller must write
  // another member after it.
  json.raw("  \"").raw(key).raw("\": [");
  for (std::size_t i = 0; i < count; ++i) {
    json.raw(i == 0 ? "\n    " : ",\n    ");
    write(i);
  }
  json.raw(count == 0 ? "],\n" : "\n  ],\n");
}

// The members "key":["path",...] of files, after a comma.
void write_paths(JsonWriter& json, std::string_view key, const CheckResult& result,
                 const std::vector<std::uint32_t>& files) {
  // The leading comma means that some member must already stand before this one in the object.
  json.raw(",\"").raw(key).raw("\":[");
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) json.raw(",");
    json.text(result.file(files[i]).path);
  }
  json.raw("]");
}

// The members of a reference's records, after a comma: the records in the first data base that
// makes it, and per data base when several.
void write_records(JsonWriter& json, const CheckReport& report,
                   std::span<const std::uint32_t> records) {
  // The common case writes the numbers directly, without building a JSON value for each reference.
  if (report.databases.size() == 1) {
    json.raw(",\"records\":[");
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i > 0) json.raw(",");
      json.number(records[i]);
    }
    json.raw("]");
    return;
  }
  // Groups the records by data base, counting on records of one data base standing together. With
  // first records 1 and 101, records 5, 9 and 103 give [5,9] for the first and [3] for the second,
  // and "records" repeats [5,9].
  ordered_json databases = ordered_json::array();
  // This is one past the last valid index, so the first record always opens an entry.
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
  // Without any record there is no first entry to read, so an empty array is written instead.
  json.raw(",\"records\":")
      .value(databases.empty() ? ordered_json::array() : databases[0]["records"]);
  json.raw(",\"databases\":").value(databases);
}

// Some members appear only when they apply: path for a found name, candidates for an ambiguous
// one, and why and near when they are not empty. A reader of the JSON must allow for their
// absence.
void write_reference(JsonWriter& json, const CheckReport& report,
                     const CheckedReference& checked) {
  const CheckResult& result = report.result;
  json.raw("{\"kind\":").text(kind_name(checked.reference.kind));
  json.raw(",\"name\":").dos_text(checked.reference.name);
  json.raw(",\"status\":").text(status_name(checked.status));
  if (checked.status == ReferenceStatus::kFound) {
    json.raw(",\"path\":").text(result.file(checked.files.front()).path);
  }
  if (checked.status == ReferenceStatus::kAmbiguous) {
    write_paths(json, "candidates", result, checked.files);
  }
  const std::string why = result.why(checked);
  if (!why.empty()) json.raw(",\"why\":").text(why);
  if (!checked.near.empty()) write_paths(json, "near", result, checked.near);
  if (checked.reference.name == kUnDetermined) {
    ordered_json unset = ordered_json::array();
    for (const UnsetWord* word : unset_of(report.collector, checked.reference.kind)) {
      ordered_json one = {{"record", word->record}, {"word", cp437_to_utf8(word->word)}};
      if (report.databases.size() > 1) {
        const LocalRecord local = local_record(report.databases, word->record);
        // Replaces the collector's number set above. ordered_json keeps an existing key in its
        // place, so record stays first and database is added at the end.
        one["record"] = local.number;
        one["database"] = report.databases[local.database].path;
      }
      unset.push_back(one);
    }
    json.raw(",\"unset\":").value(unset);
  }
  json.raw(checked.reference.in_report ? ",\"in_report\":true" : ",\"in_report\":false");
  write_records(json, report, checked.reference.records);
  json.raw("}");
}

// Quotes around a font argument left out: JSON says what the name is.
std::string unquoted(std::string_view text) {
  // The size check keeps a lone quote from counting as both ends. "ROMAN" in quotes becomes ROMAN,
  // while a text with a quote at one end only is left as it is.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return cp437_to_utf8(text);
}

// With several data bases the record is the number within its own data base, and the added path
// tells which one; a single data base needs no path.
void write_warning(JsonWriter& json, const CheckReport& report, const Warning& warning) {
  json.raw("{\"record\":");
  if (report.databases.size() > 1) {
    const LocalRecord local = local_record(report.databases, warning.record);
    json.number(local.number).raw(",\"database\":").text(report.databases[local.database].path);
  } else {
    json.number(warning.record);
  }
  json.raw(",\"kind\":").text(warning_name(warning.kind));
  json.raw(",\"text\":").dos_text(warning.text);
  // An empty name is left out, not written as an empty string.
  if (!warning.name.empty()) {
    json.raw(",\"name\":");
    if (warning.kind == WarningKind::kDisplayFont) json.text(unquoted(warning.name));
    else json.dos_text(warning.name);
  }
  if (warning.kind == WarningKind::kDisplayFont) {
    json.raw(",\"took\":").text(unquoted(warning.taken));
    json.raw(",\"took_value\":").dos_text(warning.taken_value);
  }
  if (warning.kind == WarningKind::kCapitalExtension) {
    const auto other = report.collector.find(ResourceKind::kPicture, warning.name);
    if (other && !other->records.empty()) {
      json.raw(",\"listed_by\":").number(other->records.front());
    }
  }
  json.raw("}");
}

// Gives the file's full path, unlike the text output, which may shorten it to the part below the
// media folder.
void write_mentioned(JsonWriter& json, const CheckReport& report, const MentionedFile& file) {
  json.raw("{\"path\":").text(report.result.file(file.file).path);
  write_records(json, report, file.records);
  json.raw(",\"reason\":").text(reason_name(file.reason)).raw("}");
}

}  // namespace

// "database" holds the first data base even when there are several, so a reader that knows only
// this member still finds a path. "databases" is added only for more than one.
void print_check_json(const CheckReport& report, std::ostream& out) {
  const CheckResult& result = report.result;
  JsonWriter json(out);
  json.raw("{\n  \"version\": 1,\n  \"database\": ").text(report.databases.front().path);
  json.raw(",\n");
  if (report.databases.size() > 1) {
    write_array(json, "databases", report.databases.size(), [&](std::size_t i) {
      json.value(ordered_json{{"path", report.databases[i].path},
                              {"records", report.databases[i].records}});
    });
  }
  json.raw("  \"media\": ").value(ordered_json(report.media)).raw(",\n");
  write_array(json, "references", result.references.size(), [&](std::size_t i) {
    write_reference(json, report, result.references[i]);
  });
  write_array(json, "mentioned", result.mentioned.size(), [&](std::size_t i) {
    write_mentioned(json, report, result.mentioned[i]);
  });
  write_array(json, "unused", result.unused.size(),
              [&](std::size_t i) { json.text(result.file(result.unused[i]).path); });
  write_array(json, "warnings", report.collector.warnings().size(), [&](std::size_t i) {
    write_warning(json, report, report.collector.warnings()[i]);
  });
  // counts has to come last: write_array leaves a comma behind it, and this is the member that
  // follows the final array.
  const ordered_json counts = {
      {"found", result.found}, {"missing", result.missing}, {"ambiguous", result.ambiguous},
      {"undetermined", result.undetermined}, {"mentioned", result.mentioned.size()},
      {"unused", result.unused.size()}, {"warnings", report.collector.warnings().size()}};
  json.raw("  \"counts\": ").value(counts).raw("\n}\n");
  json.flush();
}

}  // namespace medrefs
