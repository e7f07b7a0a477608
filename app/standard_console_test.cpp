/*
 * Drives StandardConsole over real pipes and devices, none of them a terminal, so it is the
 * redirected reading that runs here and not the line editing. Input is written in full before the
 * console reads it, and its output is collected afterwards through non-blocking reads. The last
 * test uses no input at all: it gives show_failure outputs that fail in different ways and looks
 * at which descriptor received the report.
 */
#include "app/standard_console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/posix_io.h"

namespace medrefs {
namespace {

// A console over two pipes: what is typed is there to read at once, with the end of the input
// behind it, and what the console writes is collected.
class PipedConsole {
 public:
  explicit PipedConsole(const std::string& typed) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    // Room for every typed byte: nobody reads while they are written.
    fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
    // The longest input is 65,536 + 300 + 6 = 65,842 bytes, more than the 65,536 a Linux pipe
    // usually holds, so without the larger size this write would wait for a reader that never
    // comes.
    write_all(in[1], typed);
    // The reader sees the end of the input only once no write end is open.
    close(in[1]);
    in_ = in[0];
    out_read_ = out[0];
    out_write_ = out[1];
    // out_write_ stays open, so a blocking read of the emptied pipe would wait forever in shown().
    fcntl(out_read_, F_SETFL, O_NONBLOCK);
  }
  ~PipedConsole() {
    close(in_);
    close(out_read_);
    close(out_write_);
  }
  // The console borrows the descriptors, so it must not be used after this object is gone. Take
  // one console per object: it reads ahead in blocks, and a second would miss what the first has
  // buffered.
  StandardConsole console() const { return StandardConsole(in_, out_write_); }
  // Takes the bytes out of the pipe, so a second call gives only what was written since.
  std::string shown() const {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_read_, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

 private:
  int in_, out_read_, out_write_;
};

// With 255 y and CR LF, 256 bytes are kept, the CR goes and 255 remain; with 256 z the last byte
// kept is a z, so the line is cut instead. A line also ends after 65,536 bytes without looking
// further, which is why an LF right behind them reads as an empty line. 65,534 d and their LF
// leave room for one more byte in a block, so "abcd" is split after its a.
TEST(RedirectedConsole, ReadsOneLinePerAnswerAndEndsTheLineAfterIt) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<std::string> answers;
  } cases[] = {
      {"LF", "db\nout\n", {"db", "out"}},
      {"CR LF", "db\r\nout\r\n", {"db", "out"}},
      {"a lone CR stays", "a\rb\n", {"a\rb"}},
      {"two CRs, one goes", "db\r\r\n", {"db\r"}},
      {"no LF at the end", "db", {"db", ""}},
      {"end of input", "", {"", "", ""}},
      {"empty lines", "\n\nx\n", {"", "", "x"}},
      {"a tab stays", "a\tb\n", {"a\tb"}},
      {"cut to 255", std::string(300, 'x') + "\nnext\n", {std::string(255, 'x'), "next"}},
      {"255 and CR LF", std::string(255, 'y') + "\r\n", {std::string(255, 'y')}},
      {"256 and CR LF", std::string(256, 'z') + "\r\n", {std::string(255, 'z')}},
      {"64 KiB without LF end the line", std::string(64 * 1024, 'a') + "next\n",
       {std::string(255, 'a'), "next"}},
      {"an LF after 64 KiB is a line of its own", std::string(64 * 1024, 'b') + "\nnext\n",
       {std::string(255, 'b'), "", "next"}},
      {"a longer line is cut every 64 KiB", std::string(64 * 1024 + 300, 'c') + "\nnext\n",
       {std::string(255, 'c'), std::string(255, 'c'), "next"}},
      {"a line across two blocks read", std::string(64 * 1024 - 2, 'd') + "\nabcd\ne\n",
       {std::string(255, 'd'), "abcd", "e"}},
  };
  for (const Case& c : cases) {
    PipedConsole pipes(c.typed);
    // One console serves all answers of a case, since the lines after the first are already in its
    // buffer.
    StandardConsole console = pipes.console();
    std::string expected_shown;
    for (const std::string& answer : c.answers) {
      EXPECT_EQ(console.read_line("Q? "), answer) << c.name;
      // The answer is not echoed; only the line end follows the prompt, at the end of the input
      // too.
      expected_shown += "Q? \n";
    }
    EXPECT_EQ(pipes.shown(), expected_shown) << c.name;
  }
}

// A bare comma has the line rejected and the question repeated. Within quotes it belongs to the
// answer, and the quotes and the blanks around them are dropped.
TEST(RedirectedConsole, AsksAgainAfterARejectedLineAndTakesTheAnswerFromTheLine) {
  PipedConsole pipes("a,b\n  \"a,b\"  \n");
  StandardConsole console = pipes.console();
  EXPECT_EQ(console.ask_answer("Output file name"), "a,b");
  EXPECT_EQ(pipes.shown(), "Output file name? \nRedo from start\nOutput file name? \n");
}

TEST(RedirectedConsole, NeitherClearsNorWaitsForAKey) {
  PipedConsole pipes("k");
  StandardConsole console = pipes.console();
  EXPECT_FALSE(console.interactive());
  console.clear_screen();
  console.show_line("*Break*");
  // Returns before reading, as the console is not interactive; the "k" would otherwise be used up
  // as the key.
  console.hold_for_key();
  EXPECT_EQ(pipes.shown(), "*Break*\n");
  EXPECT_EQ(console.read_line(""), "k") << "the key was left unread";
}

// What is left in the non-blocking fd to read.
std::string drain(int fd) {
  std::string bytes;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

TEST(StandardConsole, TheFailureReportGoesToTheStandardErrorWhenTheOutputCannotTakeIt) {
  // medrefs ignores SIGPIPE; so must the test, or the pipe without reader would end it.
  signal(SIGPIPE, SIG_IGN);
  int working[2], no_reader[2], err[2];
  ASSERT_EQ(pipe2(working, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(pipe2(no_reader, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC | O_NONBLOCK), 0);
  // From here on a write to no_reader[1] fails with EPIPE.
  close(no_reader[0]);
  // Linux fails every write to this device with ENOSPC, as a full disk would.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const std::string report = "Error 61 occurred\nwhile writing the report to the screen\n";
  struct Case {
    const char* name;
    int out_fd;
    // What arrives in the working pipe, hence empty for the cases that write elsewhere.
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"an output that works", working[1], report, ""},
      {"a closed output", -1, "", report},
      {"a full output", full, "", report},
      {"an output without reader", no_reader[1], "", report},
  };
  for (const Case& c : cases) {
    StandardConsole console(-1, c.out_fd, err[1]);
    console.show_failure({"Error 61 occurred", "while writing the report to the screen"});
    // Draining both pipes also empties them for the next case.
    EXPECT_EQ(drain(working[0]), c.out) << c.name;
    EXPECT_EQ(drain(err[0]), c.err) << c.name;
  }
  // no_reader[0] is left out because it was closed above.
  for (int fd : {working[0], working[1], no_reader[1], err[0], err[1], full}) close(fd);
}

}  // namespace
}  // namespace medrefs
