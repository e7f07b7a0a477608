// The built medrefs on a pseudo-terminal, as a user at a terminal meets it: the cleared
// screens, the echo and the editing of the answer line, Ctrl-C, the wait for a key, and the
// terminal's mode as it was once the program has ended, however it ended.
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/app_child.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

const std::string kMedrefs = MEDREFS_PROGRAM;
const std::string kClear = "\x1b[H\x1b[2J";
const std::string kOutputLines =
    "To output to the printer type LPT1:\r\n"
    "To use the screen, just press return.\r\n"
    "To use a file, enter it's name and press return.\r\n"
    "\r\n";
const std::string kHitAnyKey = "Hit any key to return to system\r\n";

// The mode of a terminal that nobody has changed.
struct termios fresh_mode() {
  int master = -1, slave = -1;
  struct termios mode {};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
  tcgetattr(slave, &mode);
  close(slave);
  close(master);
  return mode;
}

void expect_mode_restored(const Child& child, const char* how) {
  const struct termios now = child.terminal_mode();
  const struct termios fresh = fresh_mode();
  EXPECT_EQ(now.c_iflag, fresh.c_iflag) << how;
  EXPECT_EQ(now.c_oflag, fresh.c_oflag) << how;
  EXPECT_EQ(now.c_lflag, fresh.c_lflag) << how;
  EXPECT_EQ(now.c_cc[VMIN], fresh.c_cc[VMIN]) << how;
  EXPECT_EQ(now.c_cc[VINTR], fresh.c_cc[VINTR]) << how;
}

// Runs medrefs without words, answers the data base question with keys and the output question
// with Enter, and returns what the screen got; the run ends at the missing data base.
std::string answer_with_keys(const std::string& keys) {
  TempDir dir;
  Child child({kMedrefs}, Child::Streams::kTerminal, dir.path());
  EXPECT_TRUE(child.wait_for("Data base scan? ")) << child.output();
  child.type(keys);
  EXPECT_TRUE(child.wait_for("Output file name? ")) << child.output();
  child.type("\r");
  EXPECT_EQ(child.wait_for_end(), 0);
  expect_mode_restored(child, keys.c_str());
  return child.output();
}

TEST(Terminal, TheDialogueStartsOnACleanScreenAndTheScanHasOneOfItsOwn) {
  EXPECT_EQ(answer_with_keys("db\r"),
            kClear + "Data base scan? db\r\n" + kOutputLines + "Output file name? \r\n" + kClear +
                "\"db.dta\" does not exist.\r\n");
}

TEST(Terminal, The256thCharacterIsRefusedWithABeep) {
  const std::string x255(255, 'x');
  EXPECT_EQ(answer_with_keys(std::string(256, 'x') + "\r"),
            kClear + "Data base scan? " + x255 + "\a\r\n" + kOutputLines +
                "Output file name? \r\n" + kClear + "\"" + x255 + ".dta\" does not exist.\r\n");
}

TEST(Terminal, TabPutsBlanksToTheNextMultipleOf8AndBackspaceTakesBack) {
  EXPECT_EQ(answer_with_keys("a\tbX\x7f" "c\x08\r"),
            kClear + "Data base scan? a       bX\b \bc\b \b\r\n" + kOutputLines +
                "Output file name? \r\n" + kClear + "\"a       b.dta\" does not exist.\r\n");
}

TEST(Terminal, CtrlCShowsBreakWaitsForAKeyAndEndsWith0) {
  TempDir dir;
  dir.write("out.txt", "kept");
  Child child({kMedrefs, "db", "out.txt"}, Child::Streams::kTerminal, dir.path());
  ASSERT_TRUE(child.wait_for("replace it (Y/N)? ")) << child.output();
  child.type("ye\x03");
  ASSERT_TRUE(child.wait_for(kHitAnyKey)) << child.output();
  EXPECT_TRUE(child.running()) << "it must wait for the key";
  child.type("k");
  EXPECT_EQ(child.wait_for_end(), 0);
  EXPECT_EQ(child.output(),
            kClear + "File already exists, replace it (Y/N)? ye\r\n*Break*\r\n" + kHitAnyKey);
  EXPECT_EQ(dir.read("out.txt"), "kept");
  expect_mode_restored(child, "Ctrl-C");
}

TEST(Terminal, TheFailureReportWaitsForAKeyAndEndsWith255) {
  TempDir dir;
  Child child({kMedrefs, "db", "nodir\\out.txt"}, Child::Streams::kTerminal, dir.path());
  ASSERT_TRUE(child.wait_for(kHitAnyKey)) << child.output();
  EXPECT_TRUE(child.running()) << "it must wait for the key";
  // A key that sends a sequence ends the wait with its first byte; the rest is dropped.
  child.type("\x1b[A");
  EXPECT_EQ(child.wait_for_end(), 255);
  EXPECT_EQ(child.output(), kClear +
                                "Error 76 occurred\r\nwhile testing whether nodir\\out.txt "
                                "exists (No such file or directory)\r\n" +
                                kHitAnyKey);
  expect_mode_restored(child, "failure report");
}

TEST(Terminal, ASignalThatEndsTheProgramWhileAQuestionWaitsRestoresTheMode) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
    TempDir dir;
    Child child({kMedrefs}, Child::Streams::kTerminal, dir.path());
    ASSERT_TRUE(child.wait_for("Data base scan? ")) << child.output();
    child.type("half");
    ASSERT_TRUE(child.wait_for("half"));
    child.send_signal(signal_number);
    // SIGINT is the break; the others end the program as they always do.
    if (signal_number == SIGINT) {
      EXPECT_TRUE(child.wait_for("*Break*\r\n" + kHitAnyKey)) << child.output();
      child.type(" ");
    }
    EXPECT_EQ(child.wait_for_end(), signal_number == SIGINT ? 0 : 128 + signal_number)
        << strsignal(signal_number);
    expect_mode_restored(child, strsignal(signal_number));
  }
}

TEST(Terminal, AnOrderlyEndLeavesTheModeAsItWas) {
  TempDir dir;
  Child child({kMedrefs}, Child::Streams::kTerminal, dir.path());
  ASSERT_TRUE(child.wait_for("Data base scan? "));
  child.type("\r");
  ASSERT_TRUE(child.wait_for("Data Base to Scan? "));
  child.type("  \r");
  EXPECT_EQ(child.wait_for_end(), 0);
  expect_mode_restored(child, "no data base name");
}

TEST(Terminal, EverySignalWhoseDefaultEndsTheProgramRestoresTheModeFirst) {
  for (int signal_number : {SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM, SIGXCPU, SIGSYS,
                            SIGPWR, SIGIO, SIGRTMIN, SIGRTMAX}) {
    TempDir dir;
    Child child({kMedrefs}, Child::Streams::kTerminal, dir.path());
    ASSERT_TRUE(child.wait_for("Data base scan? ")) << child.output();
    child.type("half");
    ASSERT_TRUE(child.wait_for("half"));
    child.send_signal(signal_number);
    EXPECT_EQ(child.wait_for_end(), 128 + signal_number) << strsignal(signal_number);
    expect_mode_restored(child, strsignal(signal_number));
  }
}

// Ctrl-Z at a question, or SIGTSTP from elsewhere: the program stops as any job does, the
// terminal as it found it, and once continued it asks again with what was typed so far.
TEST(Terminal, AStoppedQuestionRestoresTheModeAndShowsItsLineAgainOnceContinued) {
  struct Case {
    const char* name;
    const char* key;  // nullptr: SIGTSTP is sent
    const char* shown;
  };
  const Case cases[] = {{"Ctrl-Z", "\x1a", "^Z"}, {"SIGTSTP", nullptr, ""}};
  for (const Case& c : cases) {
    TempDir dir;
    Child child({kMedrefs}, Child::Streams::kTerminalJob, dir.path());
    ASSERT_TRUE(child.wait_for("Data base scan? ")) << c.name << child.output();
    child.type("ha");
    ASSERT_TRUE(child.wait_for("ha")) << c.name;
    if (c.key != nullptr) {
      child.type(c.key);
    } else {
      child.send_signal(SIGTSTP);
    }
    ASSERT_TRUE(child.wait_until_stopped()) << c.name;
    expect_mode_restored(child, c.name);

    child.send_signal(SIGCONT);
    const std::string again = std::string("Data base scan? ha") + c.shown + "Data base scan? ha";
    ASSERT_TRUE(child.wait_for(again)) << c.name << child.output();
    EXPECT_EQ(child.terminal_mode().c_lflag & (ICANON | ECHO), 0u) << "raw again: " << c.name;
    child.type("lf\r");
    ASSERT_TRUE(child.wait_for("Output file name? ")) << c.name;
    child.type("\r");
    EXPECT_EQ(child.wait_for_end(), 0) << c.name;
    EXPECT_EQ(child.output(), kClear + again + "lf\r\n" + kOutputLines +
                                  "Output file name? \r\n" + kClear +
                                  "\"half.dta\" does not exist.\r\n")
        << c.name;
    expect_mode_restored(child, c.name);
  }
}

// The screen is cleared with the terminal's own sequence, and not at all where the terminal
// type is unknown or cannot clear.
TEST(Terminal, TheScreenIsClearedAsTheTerminalTypeSays) {
  struct Case {
    const char* term;
    std::string clear;
  };
  const Case cases[] = {
      {"xterm", kClear}, {"linux", "\x1b[H\x1b[J"}, {"dumb", ""}, {"", ""},
      {"no-such-terminal", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Child child({kMedrefs, "db"}, Child::Streams::kTerminal, dir.path(), c.term);
    ASSERT_TRUE(child.wait_for("Output file name? ")) << c.term << child.output();
    child.type("\r");
    EXPECT_EQ(child.wait_for_end(), 0) << c.term;
    EXPECT_EQ(child.output(), c.clear + kOutputLines + "Output file name? \r\n" + c.clear +
                                  "\"db.dta\" does not exist.\r\n")
        << "TERM=" << c.term;
  }
}

}  // namespace
}  // namespace medrefs
