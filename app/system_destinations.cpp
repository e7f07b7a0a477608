#include "app/system_destinations.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/failure.h"
#include "app/file_channel.h"
#include "app/printer_channel.h"
#include "app/screen_channel.h"
#include "dosname/dos_path.h"

namespace medrefs {
namespace {

// The path that name leads to, through every link on the way, even to a file that is not there
// (a link to it included).
std::filesystem::path final_path(const std::string& name) {
  std::error_code ignored;
  std::filesystem::path path = std::filesystem::absolute(name, ignored);
  // A chain of links as long as the system follows, and no longer: a loop ends too.
  for (int hop = 0; hop < 40 && std::filesystem::is_symlink(path, ignored); ++hop) {
    std::error_code failed;
    const std::filesystem::path target = std::filesystem::read_symlink(path, failed);
    if (failed) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  std::error_code failed;
  std::filesystem::path found = std::filesystem::weakly_canonical(path, failed);
  return failed ? path.lexically_normal() : found;
}

}  // namespace

std::unique_ptr<Destination> SystemDestinations::open_screen() {
  if (screen_fd_ < 0) throw_system_failure(EBADF, "while opening the screen");
  return std::make_unique<ScreenChannel>(screen_fd_);
}

std::unique_ptr<Destination> SystemDestinations::open_printer(std::string_view name, int port) {
  const std::string spooler = find_program_on_path("lp");
  if (spooler.empty()) {
    throw SystemFailure(kErrorDeviceUnavailable,
                        "while opening " + std::string(name) + " (no print spooler lp on PATH)");
  }
  std::vector<std::string> arguments;
  if (port != 1) arguments = {"-d", "lpt" + std::to_string(port)};
  return std::make_unique<PrinterChannel>(spooler, std::move(arguments), name, spooler_timeout_);
}

std::uint64_t SystemDestinations::probe_file(std::string_view name) {
  return probe_file_length(resolve_dos_path(name), name);
}

std::unique_ptr<Destination> SystemDestinations::open_file(std::string_view name) {
  return std::make_unique<FileChannel>(resolve_dos_path(name), name);
}

bool SystemDestinations::same_file(std::string_view name, std::string_view database_name) {
  const std::string output_path = resolve_dos_path(name);
  const std::string database_path = resolve_dos_path(database_name);
  struct stat output {};
  struct stat database {};
  if (stat(output_path.c_str(), &output) == 0 && stat(database_path.c_str(), &database) == 0) {
    return output.st_dev == database.st_dev && output.st_ino == database.st_ino;
  }
  // A data base that does not exist yet would be created by the output's opening, then opened
  // empty by the scan: the two names are one file when they lead to one path. A name with a NUL
  // byte in it names no file at all: the system would see only the part before it.
  const auto has_nul = [](const std::string& path) {
    return path.find('\0') != std::string::npos;
  };
  if (has_nul(output_path) || has_nul(database_path)) return false;
  return final_path(output_path) == final_path(database_path);
}

}  // namespace medrefs
