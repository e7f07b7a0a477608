/*
 * Appends texts to one buffer and finds them by binary search, which works because add keeps the
 * record numbers strictly ascending.
 */
#include "check/command_texts.h"

#include <algorithm>

#include "script/text.h"

namespace medrefs {

void CommandTexts::add(std::uint32_t record, std::string_view text) {
  if (!records_.empty() && records_.back() >= record) return;
  bytes_ += drop_trailing_blanks(text);
  records_.push_back(record);
  ends_.push_back(bytes_.size());
}

std::string_view CommandTexts::find(std::uint32_t record) const {
  const auto it = std::lower_bound(records_.begin(), records_.end(), record);
  if (it == records_.end() || *it != record) return {};
  const auto i = static_cast<std::size_t>(it - records_.begin());
  // With ends 5 and 9, the second text is bytes 5 to 8.
  const std::size_t start = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(bytes_).substr(start, ends_[i] - start);
}

}  // namespace medrefs
