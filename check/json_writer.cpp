/*
 * Sets up the writer and its serializer on one shared block, so that punctuation and values reach
 * the stream in order.
 */
#include "check/json_writer.h"

namespace medrefs {

JsonBlock::JsonBlock(std::ostream& out) : out_(out), data_(new char[kSize]) {}

void JsonBlock::flush() {
  if (used_ > 0) out_.write(data_.get(), static_cast<std::streamsize>(used_));
  used_ = 0;
}

JsonWriter::JsonWriter(std::ostream& out)
    : block_(std::make_shared<JsonBlock>(out)),
      serializer_(block_, ' ', Json::error_handler_t::replace) {}

}  // namespace medrefs
