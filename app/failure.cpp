#include "app/failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace medrefs {
namespace {

struct ErrorMatch {
  int system_error;
  int error_number;
};

// Each system error mapped to the DOS failure that a user of the old tool met in its place.
// ENOENT only arises where the program creates the file, so what is missing is the directory.
constexpr ErrorMatch kErrorMatches[] = {
    {ENOMEM, kErrorOutOfMemory},        {ETIMEDOUT, kErrorDeviceTimeout},
    {EAGAIN, kErrorDeviceTimeout},      {EBADF, kErrorBadFileNumber},
    {EIO, kErrorDeviceIo},              {EPIPE, kErrorDeviceIo},
    {EEXIST, kErrorFileExists},         {ENOSPC, kErrorDiskFull},
    {EFBIG, kErrorDiskFull},            {EDQUOT, kErrorDiskFull},
    {ENAMETOOLONG, kErrorBadFileName},  {EINVAL, kErrorBadFileName},
    {EILSEQ, kErrorBadFileName},        {EMFILE, kErrorTooManyFiles},
    {ENFILE, kErrorTooManyFiles},       {ENXIO, kErrorDeviceUnavailable},
    {ENODEV, kErrorDeviceUnavailable},  {EACCES, kErrorPermissionDenied},
    {EPERM, kErrorPermissionDenied},    {EROFS, kErrorPermissionDenied},
    {ENOMEDIUM, kErrorDiskNotReady},    {EISDIR, kErrorPathFileAccess},
    {ELOOP, kErrorPathFileAccess},      {ETXTBSY, kErrorPathFileAccess},
    {EBUSY, kErrorPathFileAccess},      {ENOENT, kErrorPathNotFound},
    {ENOTDIR, kErrorPathNotFound},
};

// The numbers for which the runtime had a message of its own; every other one was reported as
// "Unprintable error".
bool has_message(int n) {
  return (n >= 1 && n <= 20) || (n >= 22 && n <= 27) || n == 29 || n == 30 ||
         (n >= 50 && n <= 55) || n == 57 || n == 58 || (n >= 61 && n <= 64) ||
         (n >= 66 && n <= 76);
}

}  // namespace

SystemFailure::SystemFailure(int error_number, std::string where)
    : std::runtime_error(where), error_number_(error_number), where_(std::move(where)) {}

int dos_error_number(int system_error) {
  for (const ErrorMatch& match : kErrorMatches) {
    if (match.system_error == system_error) return match.error_number;
  }
  return kErrorUnknown;
}

void throw_system_failure(int system_error, std::string_view where) {
  std::string text(where);
  text += " (";
  text += std::strerror(system_error);
  text += ')';
  throw SystemFailure(dos_error_number(system_error), std::move(text));
}

std::vector<std::string> failure_report(int error_number, std::string_view where) {
  std::string first = "Unprintable error";
  if (has_message(error_number)) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", error_number);
    first = std::string("Error ") + digits + " occurred";
  }
  return {first, std::string(where)};
}

}  // namespace medrefs
