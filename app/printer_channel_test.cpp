/*
 * Runs the printer channel against real child processes: a fake lp in a temporary directory that
 * PATH is set to. The printer tests open a channel through SystemDestinations and then look at the
 * files the fake lp left or at the error number of the SystemFailure thrown. The fakes differ in
 * whether they read their input, how they exit and whether they end at all, which reaches the
 * success, fault and timeout paths.
 */
#include "app/printer_channel.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "app/failure.h"
#include "app/system_destinations.h"
#include "tests/support/app_env.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

// 0 stands for no failure, so a run that should have failed shows up as a wrong number. Exceptions
// of other types pass through and fail the test.
template <typename F>
int failure_of(F f, std::string* where = nullptr) {
  try {
    f();
  } catch (const SystemFailure& failure) {
    if (where != nullptr) *where = failure.where();
    return failure.error_number();
  }
  return 0;
}

// Ends with close(), which reports the spooler's exit status; the destructor would swallow it.
void print_two_lines(Destination& printer) {
  printer.write_text("Pictures:");
  printer.end_line();
  printer.write_text("a.pcx ");
  printer.end_line();
  printer.close();
}

TEST(FindProgramOnPath, TakesTheFirstExecutableFileInPathOrder) {
  TempDir first, second;
  write_fake_lp(second.path(), 0);
  first.write("lp", "not executable");
  // The empty entry between the two colons is the current directory, so the test counts on no
  // executable lp there.
  ScopedPath path(first.path() + "::" + second.path());
  EXPECT_EQ(find_program_on_path("lp"), second.at("lp"));
  EXPECT_EQ(find_program_on_path("no-such-program"), "");
}

TEST(Printer, TheReportGoesToTheSpoolerWithCrLfAndTheArgumentsOfThePort) {
  struct Case {
    const char* name;
    int port;
    const char* arguments;
  } cases[] = {{"lpt1:", 1, "\n"}, {"lpt2", 2, "-d\nlpt2\n"}, {"lpt3:", 3, "-d\nlpt3\n"}};
  for (const Case& c : cases) {
    TempDir spool;
    write_fake_lp(spool.path(), 0);
    ScopedPath path(spool.path());
    SystemDestinations destinations(-1);
    // The channel is closed before the files are read, so lp has ended and they are complete.
    print_two_lines(*destinations.open_printer(c.name, c.port));
    EXPECT_EQ(spool.read("lp.input"), "Pictures:\r\na.pcx \r\n") << c.name;
    EXPECT_EQ(spool.read("lp.args"), c.arguments) << c.name;
  }
}

TEST(Printer, NothingWrittenSendsNoJob) {
  TempDir spool;
  write_fake_lp(spool.path(), 0);
  ScopedPath path(spool.path());
  SystemDestinations destinations(-1);
  // With no text buffered and no spooler started, close() returns at once.
  destinations.open_printer("lpt1:", 1)->close();
  EXPECT_FALSE(spool.exists("lp.args"));
}

TEST(Printer, NoSpoolerOnPathFailsAtTheOpen) {
  TempDir empty;
  ScopedPath path(empty.path());
  SystemDestinations destinations(-1);
  EXPECT_EQ(failure_of([&] { destinations.open_printer("lpt1:", 1); }),
            kErrorDeviceUnavailable);
}

TEST(Printer, ASpoolerThatFailsIsADeviceFault) {
  TempDir spool;
  write_fake_lp(spool.path(), 1);
  ScopedPath path(spool.path());
  SystemDestinations destinations(-1);
  // The 19 bytes stay in the buffer until close(), which sends them and then meets exit status 1.
  EXPECT_EQ(failure_of([&] { print_two_lines(*destinations.open_printer("lpt1:", 1)); }),
            kErrorDeviceFault);
}

TEST(Printer, ASpoolerThatStopsReadingFailsTheWrite) {
  // medrefs ignores SIGPIPE; so must the test, or the closed pipe would end it.
  signal(SIGPIPE, SIG_IGN);
  for (int exit_status : {0, 3}) {
    TempDir spool;
    write_fake_lp(spool.path(), exit_status, false);
    ScopedPath path(spool.path());
    SystemDestinations destinations(-1);
    EXPECT_EQ(failure_of([&] {
                std::unique_ptr<Destination> printer = destinations.open_printer("lpt1:", 1);
                // 100000 times 9 bytes is far more than a pipe holds by default, so a write meets
                // the closed pipe. Exit status 3 then says more than the pipe error and is
                // reported; status 0 explains nothing, so the write error is.
                for (int i = 0; i < 100000; ++i) printer->write_text("name.pcx ");
                printer->close();
              }),
              exit_status == 0 ? kErrorDeviceIo : kErrorDeviceFault)
        << "lp exits with " << exit_status;
  }
}

// A spooler that takes nothing, or never finishes, holds the run up only as long as it may:
// then it is ended (killed when it ignores SIGTERM) and the printer has timed out.
TEST(Printer, ASpoolerThatTakesTooLongIsEndedAndTimesOut) {
  signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    bool reads;
    bool ignores_term;
    // 2 names are 18 bytes, held until close(), so the wait for the end times out; 100000 fill the
    // pipe, so a write times out first.
    int names;  // written to the printer
    const char* where;
  };
  const Case cases[] = {
      {"never finishes", true, false, 2,
       "while printing on lpt1: (the print spooler did not finish within 200 ms and was ended)"},
      {"never finishes, ignoring SIGTERM", true, true, 2,
       "while printing on lpt1: (the print spooler did not finish within 200 ms and was ended)"},
      {"takes nothing", false, false, 100000,
       "while printing on lpt1: (the print spooler took nothing for 200 ms and was ended)"},
  };
  for (const Case& c : cases) {
    TempDir spool;
    write_endless_lp(spool.path(), c.reads, c.ignores_term);
    ScopedPath path(spool.path());
    SystemDestinations destinations(-1, std::chrono::milliseconds(200));
    std::string where;
    EXPECT_EQ(failure_of(
                  [&] {
                    std::unique_ptr<Destination> printer = destinations.open_printer("lpt1:", 1);
                    for (int i = 0; i < c.names; ++i) printer->write_text("name.pcx ");
                    printer->close();
                  },
                  &where),
              kErrorDeviceTimeout)
        << c.name;
    EXPECT_EQ(where, c.where) << c.name;
    const pid_t lp = wait_for_lp_pid(spool.path());
    ASSERT_GT(lp, 0) << c.name;
    // Signal 0 only asks whether the process exists. An ended child that was not waited for would
    // still exist, so ESRCH also shows that it was reaped.
    EXPECT_TRUE(kill(lp, 0) != 0 && errno == ESRCH) << "the spooler still runs: " << c.name;
    if (c.reads) {
      EXPECT_EQ(spool.read("lp.input"), "name.pcx name.pcx ") << c.name;
    }
  }
}

}  // namespace
}  // namespace medrefs
