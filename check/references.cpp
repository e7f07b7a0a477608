#include "check/references.h"

#include <algorithm>
#include <cstring>

#include "script/command_kind.h"
#include "script/text.h"

namespace medrefs {
namespace {

constexpr std::size_t kCommandWordLength = 5;
// Names and words are parts of a 100-byte command text: a block holds many.
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::string_view kFontWord = " font ";

bool holds_picture_extension(std::string_view value) {
  return text_search(value, ".pcx") != 0 || text_search(value, ".pcc") != 0;
}

// The kind the text would have if its first five characters were in small letters.
CommandKind kind_in_small_letters(std::string_view text) {
  return classify_command(lower_case(text_prefix(text, kCommandWordLength)));
}

std::string_view without_leading_space(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

char kind_byte(ResourceKind kind) { return static_cast<char>('0' + static_cast<int>(kind)); }

ResourceKind kind_of_byte(char byte) { return static_cast<ResourceKind>(byte - '0'); }

// The argument behind " font " at position at (from 0) of text: the quoted name with its quotes,
// or the first word.
std::string font_argument(std::string_view text, std::size_t at) {
  std::string_view rest = drop_leading_blanks(text.substr(at + kFontWord.size()));
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    return std::string(drop_trailing_blanks(rest.substr(0, close == rest.npos ? rest.npos
                                                                              : close + 1)));
  }
  return std::string(rest.substr(0, rest.find(' ')));
}

// A key's bytes from depth on, sixteen at a time, so that sorting compares numbers in place of
// texts far away in the store.
struct KeyPiece {
  std::uint64_t high = 0, low = 0;  // the sixteen bytes from depth, the first highest; 0 past
                                    // the end
  const char* key = nullptr;
  std::uint32_t size = 0;  // of the key
  std::uint32_t id = 0;
};

constexpr std::size_t kPiece = 16;

std::uint64_t big_endian(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = value << 8 | bytes[i];
  return value;
}

void take_piece(std::size_t depth, KeyPiece& piece) {
  const std::size_t left = piece.size > depth ? std::min(piece.size - depth, kPiece) : 0;
  unsigned char bytes[kPiece] = {};
  if (left > 0) std::memcpy(bytes, piece.key + depth, left);
  piece.high = big_endian(bytes);
  piece.low = big_endian(bytes + 8);
}

// How much of a key counts at depth: within a piece a shorter key sorts first; past it, the
// length says nothing yet.
std::size_t length_within(const KeyPiece& piece, std::size_t depth) {
  return std::min<std::size_t>(piece.size, depth + kPiece);
}

// The numbers of keys in the order of their bytes compared as unsigned values, a shorter key
// before the longer one it begins. Keys of the same piece that go on past it leave their order
// to the next sixteen bytes. So each byte of a key is read once, and a run of keys that share a
// long beginning costs a pass per sixteen of its bytes.
// key_of(i) gives key i, for i below count.
template <typename KeyOf>
std::vector<std::uint32_t> sorted_keys(std::size_t count, const KeyOf& key_of) {
  std::vector<KeyPiece> pieces(count);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view key = key_of(i);
    pieces[i].key = key.data();
    pieces[i].size = static_cast<std::uint32_t>(key.size());
    pieces[i].id = static_cast<std::uint32_t>(i);
    take_piece(0, pieces[i]);
  }
  struct Run {
    std::size_t begin, end, depth;
  };
  std::vector<Run> runs;
  if (pieces.size() > 1) runs.push_back({0, pieces.size(), 0});
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    const auto begin = pieces.begin() + static_cast<std::ptrdiff_t>(run.begin);
    const auto end = pieces.begin() + static_cast<std::ptrdiff_t>(run.end);
    if (run.depth > 0) {
      for (auto it = begin; it != end; ++it) take_piece(run.depth, *it);
    }
    const auto less = [&](const KeyPiece& a, const KeyPiece& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      return length_within(a, run.depth) < length_within(b, run.depth);
    };
    const auto same = [&](const KeyPiece& a, const KeyPiece& b) {
      return a.high == b.high && a.low == b.low &&
             length_within(a, run.depth) == length_within(b, run.depth);
    };
    if (!std::is_sorted(begin, end, less)) std::sort(begin, end, less);
    for (std::size_t at = run.begin; at < run.end;) {
      std::size_t next = at + 1;
      while (next < run.end && same(pieces[next], pieces[at])) ++next;
      if (next - at > 1 && pieces[at].size >= run.depth + kPiece) {
        runs.push_back({at, next, run.depth + kPiece});
      }
      at = next;
    }
  }
  std::vector<std::uint32_t> order(pieces.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = pieces[i].id;
  return order;
}

}  // namespace

std::string_view kind_name(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kPicture: return "pictures";
    case ResourceKind::kAnimation: return "animations";
    case ResourceKind::kFont: return "fonts";
    case ResourceKind::kSpeech: return "speech";
  }
  return "";
}

std::string_view warning_name(WarningKind kind) {
  switch (kind) {
    case WarningKind::kLetterCase: return "letter-case";
    case WarningKind::kLeadingBlank: return "leading-blank";
    case WarningKind::kCapitalExtension: return "capital-extension";
    case WarningKind::kListFull: return "list-full";
    case WarningKind::kTableFull: return "table-full";
    case WarningKind::kDisplayFont: return "display-font";
  }
  return "";
}

ReferenceCollector::ReferenceCollector(bool keep_commands)
    : keep_commands_(keep_commands),
      variables_(std::make_unique<VariableTable>()),
      lists_(std::make_unique<ResourceLists>()) {}

void ReferenceCollector::start_database() {
  if (record_ > 0) {
    variables_ = std::make_unique<VariableTable>();
    lists_ = std::make_unique<ResourceLists>();
  }
  starts_.push_back(record_ + 1);
  first_of_database_ = record_ + 1;
}

void ReferenceCollector::read_command(std::string_view command_text) {
  ++record_;
  current_ = command_text;
  last_font_ = {};
  if (keep_commands_) commands_.add(record_, command_text);
  const CommandKind kind = classify_command(command_text);
  if (kind == CommandKind::kOther) {
    // medrefs reads only a command word in small letters at the very start: anything else is
    // silently not a command.
    const std::string_view rest = without_leading_space(command_text);
    if (rest.size() < command_text.size() && !rest.empty() &&
        kind_in_small_letters(rest) != CommandKind::kOther) {
      warn(WarningKind::kLeadingBlank);
    } else if (kind_in_small_letters(command_text) != CommandKind::kOther) {
      warn(WarningKind::kLetterCase);
    }
  }
  analyse_command(command_text, *variables_, *this);
  if (kind == CommandKind::kDisplay) check_display(command_text);
  if (kind != CommandKind::kCalc) return;
  const CalcAssignment assignment = calc_assignment(command_text);
  if (!assignment.name.empty() && !holds_variable(*variables_, assignment.name)) {
    warn(WarningKind::kTableFull, assignment.name);
  }
  if (!holds_picture_extension(assignment.value) &&
      holds_picture_extension(lower_case(assignment.value))) {
    warn(WarningKind::kCapitalExtension, assignment.value);
  }
}

void ReferenceCollector::check_display(std::string_view command_text) {
  // The rules take the word behind the first " font ", even one inside the displayed text:
  // there an odd number of quotes stands before it.
  const std::size_t found = text_search(command_text, kFontWord);
  if (found == 0) return;
  const std::size_t at = found - 1;
  const std::string_view before = command_text.substr(0, at);
  if (std::count(before.begin(), before.end(), '"') % 2 == 0) return;
  const std::size_t close = command_text.find('"', at);
  std::string lost;
  if (close != std::string_view::npos) {
    const std::size_t next = text_search(command_text.substr(close), kFontWord);
    if (next != 0) lost = font_argument(command_text, close + next - 1);
  }
  warn(WarningKind::kDisplayFont, lost);
  Warning& warning = warnings_.back();
  warning.taken = store(font_argument(command_text, at));
  warning.taken_value = store(last_font_);
}

ResourceList& ReferenceCollector::list_of(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kPicture: return lists_->pictures;
    case ResourceKind::kAnimation: return lists_->animations;
    case ResourceKind::kFont: return lists_->fonts;
    case ResourceKind::kSpeech: break;
  }
  return lists_->speech;
}

std::string_view ReferenceCollector::store(std::string_view bytes) {
  if (blocks_.empty() || block_used_ + bytes.size() > kBlockSize) {
    blocks_.push_back(std::make_unique<char[]>(std::max(kBlockSize, bytes.size())));
    block_used_ = 0;
  }
  char* at = blocks_.back().get() + block_used_;
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  block_used_ += bytes.size();
  return {at, bytes.size()};
}

void ReferenceCollector::add_resource(ResourceKind kind, std::string_view name) {
  if (kind == ResourceKind::kFont) last_font_ = name;
  // The empty name is never listed: it stands for no file at all.
  if (name.empty()) return;
  key_.assign(1, kind_byte(kind));
  key_ += name;
  const auto next = static_cast<std::uint32_t>(entries_.size());
  const std::uint32_t id = by_key_.find_or_add(key_, next, [this](std::uint32_t e) {
    return entries_[e].key;
  });
  if (id == next) entries_.push_back({store(key_), 0, true});
  Entry& entry = entries_[id];
  if (entry.last_record < first_of_database_) {
    // The name's first arrival in this data base's report.
    ResourceList& list = list_of(kind);
    medrefs::add_resource(list, name);
    const bool listed = holds_resource(list, name);
    entry.in_report = entry.in_report && listed;
    if (!listed) warn(WarningKind::kListFull, entry.key.substr(1), true);
  }
  if (entry.last_record != record_) {
    entry.last_record = record_;
    records_.pending.emplace_back(id, record_);
  }
}

void ReferenceCollector::unset_variable(std::string_view word) {
  const CommandKind kind = classify_command(current_);
  ResourceKind resource = ResourceKind::kPicture;
  if (kind == CommandKind::kAnimate) resource = ResourceKind::kAnimation;
  if (kind == CommandKind::kFont || kind == CommandKind::kDisplay) resource = ResourceKind::kFont;
  if (kind == CommandKind::kSpeak) resource = ResourceKind::kSpeech;
  if (!unset_.empty() && unset_.back().record == record_ && unset_.back().kind == resource &&
      unset_.back().word == word) {
    return;  // "speak x x": one word of one record
  }
  unset_.push_back({record_, resource, store(word)});
}

void ReferenceCollector::warn(WarningKind kind, std::string_view name, bool stored) {
  // A record's text is kept once, however many warnings it has.
  const std::string_view text = !warnings_.empty() && warnings_.back().record == record_
                                    ? warnings_.back().text
                                    : store(drop_trailing_blanks(current_));
  warnings_.push_back({record_, kind, text, stored ? name : store(name), {}, {}});
}

const ReferenceCollector::Records& ReferenceCollector::records() const {
  if (records_.pending.empty()) return records_;
  // Records arrive in ascending order, so a stable sort by entry keeps each entry's ascending.
  std::stable_sort(records_.pending.begin(), records_.pending.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  records_.numbers.reserve(records_.pending.size());
  records_.starts.assign(entries_.size() + 1, 0);
  for (const auto& [entry, record] : records_.pending) {
    records_.numbers.push_back(record);
    ++records_.starts[entry + 1];
  }
  for (std::size_t i = 1; i < records_.starts.size(); ++i) {
    records_.starts[i] += records_.starts[i - 1];
  }
  records_.pending.clear();
  records_.pending.shrink_to_fit();
  return records_;
}

Reference ReferenceCollector::reference_of(std::uint32_t entry) const {
  const Records& all = records();
  const Entry& e = entries_[entry];
  const std::span<const std::uint32_t> numbers(all.numbers);
  return {kind_of_byte(e.key.front()), e.key.substr(1), e.in_report,
          numbers.subspan(all.starts[entry], all.starts[entry + 1] - all.starts[entry])};
}

std::optional<Reference> ReferenceCollector::find(ResourceKind kind,
                                                  std::string_view name) const {
  std::string key(1, kind_byte(kind));
  key += name;
  const std::uint32_t found =
      by_key_.find(key, [this](std::uint32_t e) { return entries_[e].key; });
  if (found == KeyIndex::kNone) return std::nullopt;
  return reference_of(found);
}

std::vector<Reference> ReferenceCollector::references() const {
  std::vector<Reference> all;
  const std::vector<std::uint32_t> ids = order();
  all.reserve(ids.size());
  for (std::uint32_t id : ids) all.push_back(reference_of(id));
  return all;
}

std::vector<std::uint32_t> ReferenceCollector::order() const {
  // The order the report sorts its lists into: kind by kind, bytes compared as unsigned values;
  // the kind's byte leads each key, so that is the order of the keys' bytes.
  return sorted_keys(entries_.size(), [this](std::size_t i) { return entries_[i].key; });
}

}  // namespace medrefs
