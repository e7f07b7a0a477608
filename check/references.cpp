#include "check/references.h"

#include <algorithm>

#include "script/command_kind.h"
#include "script/text.h"

namespace medrefs {
namespace {

constexpr std::size_t kCommandWordLength = 5;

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
  }
  return "";
}

void ReferenceCollector::read_command(std::string_view command_text) {
  ++record_;
  commands_.emplace_back(drop_trailing_blanks(command_text));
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
  analyse_command(command_text, variables_, *this);
  if (kind != CommandKind::kCalc) return;
  const CalcAssignment assignment = calc_assignment(command_text);
  if (!assignment.name.empty() && !holds_variable(variables_, assignment.name)) {
    warn(WarningKind::kTableFull, assignment.name);
  }
  if (!holds_picture_extension(assignment.value) &&
      holds_picture_extension(lower_case(assignment.value))) {
    warn(WarningKind::kCapitalExtension, assignment.value);
  }
}

ResourceList& ReferenceCollector::list_of(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kPicture: return lists_.pictures;
    case ResourceKind::kAnimation: return lists_.animations;
    case ResourceKind::kFont: return lists_.fonts;
    case ResourceKind::kSpeech: break;
  }
  return lists_.speech;
}

void ReferenceCollector::add_resource(ResourceKind kind, std::string_view name) {
  // The empty name is never listed: it stands for no file at all.
  if (name.empty()) return;
  auto [entry, is_new] = references_.try_emplace({kind, std::string(name)});
  Reference& reference = entry->second;
  if (is_new) {
    ResourceList& list = list_of(kind);
    medrefs::add_resource(list, name);
    reference.kind = kind;
    reference.name = name;
    reference.in_report = holds_resource(list, name);
    if (!reference.in_report) warn(WarningKind::kListFull, name);
  }
  if (reference.records.empty() || reference.records.back() != record_) {
    reference.records.push_back(record_);
  }
}

void ReferenceCollector::warn(WarningKind kind, std::string_view name) {
  warnings_.push_back({record_, kind, commands_.back(), std::string(name)});
}

std::vector<Reference> ReferenceCollector::references() const {
  std::vector<Reference> all;
  for (ResourceKind kind : kKinds) {
    const std::size_t start = all.size();
    for (const auto& [key, reference] : references_) {
      if (key.first == kind) all.push_back(reference);
    }
    // The order the report sorts its lists into: bytes compared as unsigned values.
    std::sort(all.begin() + static_cast<std::ptrdiff_t>(start), all.end(),
              [](const Reference& a, const Reference& b) { return text_less(a.name, b.name); });
  }
  return all;
}

}  // namespace medrefs
