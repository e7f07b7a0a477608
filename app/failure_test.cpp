/*
 * Follows a system error to the report: errno to error number, the exception that carries number
 * and text, and the number to the first report line. One test compares the system's own words
 * literally, so it relies on the English messages of the C library.
 */
#include "app/failure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace medrefs {
namespace {

using ::testing::ElementsAre;

TEST(FailureReport, NamesTheNumberInTwoDigitsOrCallsItUnprintable) {
  // The rows probe the edges of the numbers that have a message: 76 is the last one, 77 lies
  // beyond it, and 21 and 56 are gaps between ranges. 7 shows the leading zero.
  struct Case {
    int number;
    const char* first_line;
  } cases[] = {
      {7, "Error 07 occurred"},         {24, "Error 24 occurred"},
      {61, "Error 61 occurred"},        {76, "Error 76 occurred"},
      {kErrorUnknown, "Unprintable error"}, {21, "Unprintable error"},
      {56, "Unprintable error"},        {77, "Unprintable error"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(failure_report(c.number, "while writing to out.txt"),
                ElementsAre(c.first_line, "while writing to out.txt"))
        << "error " << c.number;
  }
}

TEST(DosErrorNumber, MapsTheSystemErrorsToTheOnesDosUsersMet) {
  // Several system errors may share one number, as ENOSPC and EDQUOT do. EXDEV has no entry in the
  // table, so the search runs out and gives kErrorUnknown.
  struct Case {
    int system_error;
    int number;
  } cases[] = {
      {ENOMEM, kErrorOutOfMemory},    {ENOSPC, kErrorDiskFull},
      {EDQUOT, kErrorDiskFull},       {ENOENT, kErrorPathNotFound},
      {ENOTDIR, kErrorPathNotFound},  {EACCES, kErrorPermissionDenied},
      {EROFS, kErrorPermissionDenied}, {EISDIR, kErrorPathFileAccess},
      {EIO, kErrorDeviceIo},          {EPIPE, kErrorDeviceIo},
      {ENAMETOOLONG, kErrorBadFileName}, {EMFILE, kErrorTooManyFiles},
      {ENXIO, kErrorDeviceUnavailable}, {EXDEV, kErrorUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_error_number(c.system_error), c.number) << "errno " << c.system_error;
  }
}

TEST(ThrowSystemFailure, CarriesTheNumberAndWhereWithTheSystemsWords) {
  try {
    // ENOSPC has to arrive twice, as the number 61 and as words in brackets.
    throw_system_failure(ENOSPC, "while writing to out.txt");
    FAIL() << "nothing thrown";
  } catch (const SystemFailure& failure) {
    EXPECT_EQ(failure.error_number(), kErrorDiskFull);
    EXPECT_EQ(failure.where(), "while writing to out.txt (No space left on device)");
  }
}

}  // namespace
}  // namespace medrefs
