// Output destinations kept in memory, with every call remembered and failures on request.
#ifndef MEDREFS_TESTS_SUPPORT_APP_FAKE_DESTINATIONS_H_
#define MEDREFS_TESTS_SUPPORT_APP_FAKE_DESTINATIONS_H_

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/output_destination.h"

namespace medrefs {

class FakeDestinations : public Destinations {
 public:
  // Probe lengths by name; a name not listed is a new file (length 0).
  std::map<std::string, std::uint64_t> lengths;
  // Error numbers to fail with (0: no failure). write_failure strikes at the write numbered
  // fail_at_write (from 1), write_text and end_line alike.
  int probe_failure = 0;
  int open_failure = 0;
  int write_failure = 0;
  std::size_t fail_at_write = 1;
  int close_failure = 0;
  // The (output name, data base name) pairs that are one file.
  std::set<std::pair<std::string, std::string>> same_files;

  // "screen", "printer NAME PORT", "probe NAME", "file NAME", "close", in order.
  std::vector<std::string> calls;
  // What the channel got, "\n" for each line end.
  std::string written;

  std::unique_ptr<Destination> open_screen() override;
  std::unique_ptr<Destination> open_printer(std::string_view name, int port) override;
  std::uint64_t probe_file(std::string_view name) override;
  std::unique_ptr<Destination> open_file(std::string_view name) override;
  bool same_file(std::string_view name, std::string_view database_name) override;

 private:
  std::unique_ptr<Destination> open(std::string call);
};

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_APP_FAKE_DESTINATIONS_H_
