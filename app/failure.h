// How a run ends when it does not end in order: a failure of the system underneath the program
// (a file, a device, the spooler, memory), or Ctrl-C while a question waits. Both travel as
// exceptions up to run_program, which alone reports them and picks the exit status.
#ifndef MEDREFS_APP_FAILURE_H_
#define MEDREFS_APP_FAILURE_H_

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace medrefs {

// Error numbers as the DOS BASIC runtime gave them; the failure report names them.
constexpr int kErrorOutOfMemory = 7;
constexpr int kErrorDeviceTimeout = 24;
constexpr int kErrorDeviceFault = 25;
constexpr int kErrorOutOfPaper = 27;
constexpr int kErrorInternal = 51;
constexpr int kErrorBadFileNumber = 52;
constexpr int kErrorFileNotFound = 53;
constexpr int kErrorDeviceIo = 57;
constexpr int kErrorFileExists = 58;
constexpr int kErrorDiskFull = 61;
constexpr int kErrorBadFileName = 64;
constexpr int kErrorTooManyFiles = 67;
constexpr int kErrorDeviceUnavailable = 68;
constexpr int kErrorPermissionDenied = 70;
constexpr int kErrorDiskNotReady = 71;
constexpr int kErrorPathFileAccess = 75;
constexpr int kErrorPathNotFound = 76;
// A failure the runtime had no number for: it is reported as "Unprintable error".
constexpr int kErrorUnknown = 0;

// A failure of the system underneath. where says what the program was doing, in words for the
// user ("while writing to out.txt (No space left on device)").
class SystemFailure : public std::runtime_error {
 public:
  SystemFailure(int error_number, std::string where);
  int error_number() const { return error_number_; }
  const std::string& where() const { return where_; }

 private:
  int error_number_;
  std::string where_;
};

// The error number for a system error number (errno); kErrorUnknown for one without a match.
int dos_error_number(int system_error);

// Throws the SystemFailure for system_error: its number from dos_error_number, and where
// followed by the system's own words for the error in brackets.
[[noreturn]] void throw_system_failure(int system_error, std::string_view where);

// The lines of the failure report: "Error NN occurred" (two digits at least), or "Unprintable
// error" for a number the runtime had no message for, then where.
std::vector<std::string> failure_report(int error_number, std::string_view where);

// Ctrl-C (or Ctrl-Break) typed while a question waits for its answer.
struct BreakRequested {};

}  // namespace medrefs

#endif  // MEDREFS_APP_FAILURE_H_
