/*
 * Stands in for the real output channels: each open hands out a small destination that writes back
 * into the shared FakeDestinations, where the test reads calls and written. Failures are set there
 * as error numbers and thrown as SystemFailure.
 */
#include "tests/support/app_fake_destinations.h"

#include "app/failure.h"

namespace medrefs {
namespace {

// Holds a reference, so the FakeDestinations must outlive it.
class MemoryDestination : public Destination {
 public:
  explicit MemoryDestination(FakeDestinations& owner) : owner_(owner) {}
  void write_text(std::string_view text) override {
    count_write();
    owner_.written.append(text);
  }
  void end_line() override {
    count_write();
    owner_.written += '\n';
  }
  void close() override {
    owner_.calls.push_back("close");
    if (owner_.close_failure != 0) throw SystemFailure(owner_.close_failure, "while closing");
  }

 private:
  void count_write() {
    // Counts before anything is appended: with fail_at_write 3, two writes land and the third
    // throws without leaving text. Each opened destination counts from zero.
    if (owner_.write_failure != 0 && ++writes_ == owner_.fail_at_write) {
      throw SystemFailure(owner_.write_failure, "while writing");
    }
  }
  FakeDestinations& owner_;
  std::size_t writes_ = 0;
};

}  // namespace

std::unique_ptr<Destination> FakeDestinations::open(std::string call) {
  // Remembered before the failure check, so a failed open shows in calls too.
  calls.push_back(std::move(call));
  if (open_failure != 0) throw SystemFailure(open_failure, "while opening");
  return std::make_unique<MemoryDestination>(*this);
}

std::unique_ptr<Destination> FakeDestinations::open_screen() { return open("screen"); }

std::unique_ptr<Destination> FakeDestinations::open_printer(std::string_view name, int port) {
  return open("printer " + std::string(name) + " " + std::to_string(port));
}

std::uint64_t FakeDestinations::probe_file(std::string_view name) {
  calls.push_back("probe " + std::string(name));
  if (probe_failure != 0) throw SystemFailure(probe_failure, "while probing");
  const auto found = lengths.find(std::string(name));
  return found == lengths.end() ? 0 : found->second;
}

std::unique_ptr<Destination> FakeDestinations::open_file(std::string_view name) {
  return open("file " + std::string(name));
}

bool FakeDestinations::same_file(std::string_view name, std::string_view database_name) {
  // The pair is ordered: output name first, data base name second.
  return same_files.count({std::string(name), std::string(database_name)}) != 0;
}

}  // namespace medrefs
