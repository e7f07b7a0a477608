// The two files a gathering leaves beside the files: SHA256SUMS and MISSING.txt.
#ifndef MEDREFS_CHECK_GATHER_SUMS_H_
#define MEDREFS_CHECK_GATHER_SUMS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include <nettle/sha2.h>

#include "check/gather.h"

namespace medrefs {

constexpr const char* kSumsName = "SHA256SUMS";
constexpr const char* kMissingName = "MISSING.txt";
constexpr std::size_t kCopyBuffer = 64 * 1024;

// SHA-256 of bytes fed in pieces.
class Sha256 {
 public:
  Sha256() { sha256_init(&context_); }
  void add(const char* data, std::size_t size);
  // The digest in lower-case hexadecimal; once.
  std::string hex();

 private:
  sha256_ctx context_;
};

// A line of SHA256SUMS for target, as sha256sum writes it and sha256sum -c reads it.
std::string sums_line(const std::string& hex, const std::string& target);

// MISSING.txt: one not-gathered line of the plan a line.
std::string missing_text(const GatherPlan& plan);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_GATHER_SUMS_H_
