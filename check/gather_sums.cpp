#include "check/gather_sums.h"

#include <cstdio>

namespace medrefs {

void Sha256::add(const char* data, std::size_t size) {
  sha256_update(&context_, size, reinterpret_cast<const std::uint8_t*>(data));
}

std::string Sha256::hex() {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context_, sizeof digest, digest);
  std::string text;
  char byte[3];
  for (std::uint8_t b : digest) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    text += byte;
  }
  return text;
}

// A name holding a backslash or a line end is escaped, and its line marked with a leading
// backslash.
std::string sums_line(const std::string& hex, const std::string& target) {
  std::string name;
  bool escaped = false;
  for (char c : target) {
    if (c == '\\') {
      name += "\\\\";
      escaped = true;
    } else if (c == '\n') {
      name += "\\n";
      escaped = true;
    } else {
      name += c;
    }
  }
  return (escaped ? "\\" : "") + hex + "  " + name + "\n";
}

std::string missing_text(const GatherPlan& plan) {
  std::string text;
  for (const std::string& line : plan.not_gathered) text += line + "\n";
  return text;
}

}  // namespace medrefs
