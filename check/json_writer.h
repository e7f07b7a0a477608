// The JSON document medrefs-check writes, a value at a time: its punctuation as given, every
// value through one serializer of nlohmann-json kept for the whole document (one made for each
// value costs more than most values), into a block handed on to the stream whenever it is full.
#ifndef MEDREFS_CHECK_JSON_WRITER_H_
#define MEDREFS_CHECK_JSON_WRITER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>

#include "check/dos_text.h"

namespace medrefs {

// The block the document is written into: what the serializer writes and the punctuation
// between values go the same way, a copy each.
class JsonBlock final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit JsonBlock(std::ostream& out);
  void write_character(char c) override {
    if (used_ == kSize) flush();
    data_[used_++] = c;
  }
  void write_characters(const char* s, std::size_t length) override {
    if (used_ + length > kSize) {
      flush();
      if (length > kSize) {
        out_.write(s, static_cast<std::streamsize>(length));
        return;
      }
    }
    std::memcpy(data_.get() + used_, s, length);
    used_ += length;
  }
  void flush();

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  std::ostream& out_;
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
};

// A path that is no valid UTF-8 has its stray bytes replaced: JSON holds only UTF-8.
class JsonWriter {
 public:
  using Json = nlohmann::ordered_json;

  // True for text that JSON holds as it is: printable ASCII without a quote or a backslash.
  static bool is_plain(std::string_view text) {
    static constexpr auto kPlain = [] {
      std::array<bool, 256> plain{};
      for (int c = 0x20; c < 0x7f; ++c) plain[static_cast<std::size_t>(c)] = true;
      plain['"'] = plain['\\'] = false;
      return plain;
    }();
    bool plain = true;  // one pass without a way out: a few instructions a byte
    for (const char c : text) plain &= kPlain[static_cast<unsigned char>(c)];
    return plain;
  }

  explicit JsonWriter(std::ostream& out);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  ~JsonWriter() { flush(); }

  JsonWriter& raw(std::string_view punctuation) {
    block_->write_characters(punctuation.data(), punctuation.size());
    return *this;
  }
  // One value on one line, as its dump gives it.
  JsonWriter& value(const Json& value) {
    serializer_.dump(value, false, false, 0);
    return *this;
  }
  JsonWriter& text(std::string_view text) {
    if (is_plain(text)) return plain_text(text);
    return serialized(text);
  }
  // A name or command from DOS, in code page 437.
  JsonWriter& dos_text(std::string_view text) {
    if (is_plain(text)) return plain_text(text);
    return is_printable_ascii(text) ? serialized(text) : serialized(cp437_to_utf8(text));
  }
  JsonWriter& number(std::uint64_t number) { return value(Json(number)); }
  void flush() { block_->flush(); }

 private:
  // What the serializer would write for plain text, byte for byte: nothing in it is escaped.
  JsonWriter& plain_text(std::string_view text) {
    block_->write_character('"');
    block_->write_characters(text.data(), text.size());
    block_->write_character('"');
    return *this;
  }
  JsonWriter& serialized(std::string_view text) {
    text_.get_ref<std::string&>().assign(text);
    return value(text_);
  }

  std::shared_ptr<JsonBlock> block_;
  nlohmann::detail::serializer<Json> serializer_;
  Json text_ = "";  // the string being written, its room kept from one to the next
};

}  // namespace medrefs

#endif  // MEDREFS_CHECK_JSON_WRITER_H_
