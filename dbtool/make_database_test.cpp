// medrefs-db make: listing lines become script records, read back in line order.
#include "dbtool/make_database.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/record_reading.h"

namespace medrefs {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// The record line `number` (from 1) holding `command` must be.
std::string script_record(std::uint32_t number, const std::string& command) {
  // Blanks come first because the bytes outside the number and the command have to be blanks too.
  std::string record(kScriptRecordLength, ' ');
  for (std::size_t b = 0; b < 4; ++b) record[b] = static_cast<char>((number >> (8 * b)) & 0xFF);
  // Overwrites as many blanks as command has bytes, so the record keeps its 128 bytes. That holds
  // for up to 128 - 21 = 107 bytes, past the 100 a command may have.
  record.replace(kScriptCommandOffset, command.size(), command);
  return record;
}

// The position in commands gives the line number, counted from 1. An empty command still takes a
// number and a record, as an empty listing line does.
std::vector<std::string> script_records(const std::vector<std::string>& commands) {
  std::vector<std::string> records;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    records.push_back(script_record(static_cast<std::uint32_t>(i + 1), commands[i]));
  }
  return records;
}

// Builds with the default options, so in the local layout. ASSERT_TRUE needs a function that
// returns void, hence EXPECT_TRUE: after a failure the caller goes on with the bytes it gets.
std::string made(const std::string& listing) {
  std::string bytes;
  std::string error;
  EXPECT_TRUE(make_script_database(listing, bytes, error)) << error;
  return bytes;
}

TEST(MakeDatabase, EachLineBecomesOneRecordInLineOrder) {
  const std::string hundred(100, 'h');
  struct Case {
    const char* name;
    std::string listing;
    std::vector<std::string> commands;
  };
  // A CR goes away just when an LF follows it, so "c\r" at the end of the listing keeps its CR.
  // 100 bytes before CR LF make 101 counted bytes, which is why ListingRecords holds a little more
  // than a command. The case with a NUL gives its length of 4, as the string would otherwise end
  // at the NUL.
  const Case cases[] = {
      {"empty listing", "", {}},
      {"one line", "show \"a.pcx\"\n", {"show \"a.pcx\""}},
      {"last line without LF", "calc a = 1\nshow a", {"calc a = 1", "show a"}},
      {"CR LF line ends", "one\r\ntwo\r\n", {"one", "two"}},
      {"empty lines stay", "a\n\n\nb\n", {"a", "", "", "b"}},
      {"only a line end", "\n", {""}},
      {"a CR not before LF stays", "a\rb\nc\r", {"a\rb", "c\r"}},
      {"100 bytes fit", hundred + "\n" + hundred + "\r\n", {hundred, hundred}},
      {"bytes of every value",
       std::string("\0\x01\xFF\t", 4) + "\n",
       {std::string("\0\x01\xFF\t", 4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadBack read = read_back(made(c.listing));
    // Stops the test here, as the records of a failed read are not worth comparing.
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(first_difference(script_records(c.commands), read.records), "");
  }
}

TEST(MakeDatabase, ALineLongerThanACommandIsAnErrorThatNamesIt) {
  const std::string hundred(100, 'h');
  struct Case {
    const char* name;
    std::string listing;
    const char* line;
    const char* length;
  };
  // The lengths are those after the CR of a CR LF is taken off: the third line of the second case
  // has 103 bytes before its LF and is reported with 102. In the last case no LF follows, so the
  // CR counts and makes 101.
  const Case cases[] = {
      {"101 bytes", hundred + "x\n", "line 1 ", "101 bytes"},
      {"the third line", "a\nb\n" + hundred + "xy\r\nc\n", "line 3 ", "102 bytes"},
      {"the last line without LF", "a\n" + hundred + "z", "line 2 ", "101 bytes"},
      {"a CR that is not a line end counts", hundred + "\r", "line 1 ", "101 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    std::string error;
    EXPECT_FALSE(make_script_database(c.listing, bytes, error));
    EXPECT_THAT(error, AllOf(HasSubstr(c.line), HasSubstr(c.length), HasSubstr("100")));
  }
}

// The slots read front to back, as a reader that ignores the index would: sequence numbers.
std::vector<std::uint32_t> physical_order(const std::string& bytes) {
  // Reads a 16-bit number, low byte first. The casts to unsigned char keep a byte from 0x80 up
  // from turning negative, and at() throws on an offset past the end, which fails the test instead
  // of reading stray memory.
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      static_cast<unsigned char>(bytes.at(at + 1)) << 8);
  };
  const std::size_t page_size = u16(0x08);
  // The count lies in two halves, the high one first: 70000 is 0x11170, so 1 at 0x1A and 0x1170 at
  // 0x1C.
  const std::size_t count = u16(0x1A) << 16 | u16(0x1C);
  std::vector<std::uint32_t> order;
  // Starts at page 1, since page 0 holds the header fields just read.
  for (std::size_t page = 1; page * page_size < bytes.size(); ++page) {
    const std::size_t at = page * page_size;
    // The top bit of this word marks the pages whose slots are read as records; the other pages
    // are passed over.
    if ((u16(at + 4) & 0x8000) == 0) continue;
    // Slots follow the 6 bytes at the head of the page, and a slot has to fit whole: 31 of them
    // end at 6 + 31 * 128 = 3974, and the 122 bytes left are too few for another. The test against
    // count keeps unused slots of the last page out of the order.
    for (std::size_t slot = at + 6;
         slot + kScriptRecordLength <= at + page_size && order.size() < count;
         slot += kScriptRecordLength) {
      // The line number's two halves lie low one first, the other way round from the count in the
      // header.
      order.push_back(u16(slot) | u16(slot + 2) << 16);
    }
  }
  return order;
}

TEST(MakeDatabase, RecordsLieOutOfLineOrderSoOnlyTheIndexGivesTheScript) {
  std::string listing;
  std::vector<std::string> commands;
  for (int i = 0; i < 20000; ++i) {
    commands.push_back("show \"p" + std::to_string(i) + ".pcx\"");
    listing += commands.back() + "\n";
  }
  const std::string bytes = made(listing);
  // Both order checks have to come before the sort, which destroys the order they look at. After
  // it, a comparison with 1, 2, 3 and so on shows that no line is lost or stored twice.
  std::vector<std::uint32_t> physical = physical_order(bytes);
  ASSERT_EQ(physical.size(), commands.size());
  EXPECT_FALSE(std::is_sorted(physical.begin(), physical.end()));
  EXPECT_FALSE(std::is_sorted(physical.rbegin(), physical.rend()));
  std::sort(physical.begin(), physical.end());
  for (std::uint32_t i = 0; i < physical.size(); ++i) ASSERT_EQ(physical[i], i + 1);

  // The slots were just shown to be out of line order, so records that come back in line order
  // cannot have been read slot by slot.
  const ReadBack read = read_back(bytes);
  ASSERT_EQ(read.status, 0);
  EXPECT_EQ(first_difference(script_records(commands), read.records), "");
}

// A reader in key order finds the next record on the page it is on or one close by.
TEST(MakeDatabase, RecordsStayNearTheLinesBesideThem) {
  // 4090 / 128 is 31 whole records after the 6 bytes at the head of a page.
  constexpr std::size_t kPerPage = (4096 - 6) / kScriptRecordLength;
  std::string listing;
  for (int i = 0; i < 5000; ++i) listing += "show \"p" + std::to_string(i) + ".pcx\"\n";
  const std::vector<std::uint32_t> physical = physical_order(made(listing));
  ASSERT_EQ(physical.size(), 5000u);
  for (std::size_t slot = 0; slot < physical.size(); ++slot) {
    // Line numbers start at 1 and slots at 0. The smaller is taken from the larger below, because
    // the unsigned difference would otherwise wrap to a huge number.
    const std::size_t line_slot = physical[slot] - 1;
    const std::size_t distance = slot > line_slot ? slot - line_slot : line_slot - slot;
    ASSERT_LT(distance, 2 * kPerPage) << "line " << physical[slot] << " in slot " << slot;
  }
}

// Each layout gives the lines back in order; only where the records lie differs.
TEST(MakeDatabase, LayoutsPlaceTheRecordsInLineOrderNearItOrAnywhere) {
  constexpr std::size_t kPerPage = (4096 - 6) / kScriptRecordLength;
  std::string listing;
  std::vector<std::string> commands;
  for (int i = 0; i < 5000; ++i) {
    commands.push_back("show \"p" + std::to_string(i) + ".pcx\"");
    listing += commands.back() + "\n";
  }
  struct Case {
    const char* name;
    MakeOptions options;
    bool in_line_order;
    bool near_line_order;  // every record within two pages of its line's slot
  };
  // The last two rows differ in the seed alone and are compared by position, as orders[2] and
  // orders[3], after the loop; a row added before them shifts those positions. The seeds of the
  // first two rows have no effect, since script_file_description passes the seed on just for
  // kRandom.
  const Case cases[] = {
      {"key", {ScriptLayout::kKeyOrder, 1}, true, true},
      {"local", {ScriptLayout::kLocal, 1}, false, true},
      {"random", {ScriptLayout::kRandom, 1}, false, false},
      {"random, another seed", {ScriptLayout::kRandom, 77}, false, false},
  };
  std::vector<std::vector<std::uint32_t>> orders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    std::string error;
    ASSERT_TRUE(make_script_database(listing, bytes, error, c.options)) << error;
    const std::vector<std::uint32_t> physical = physical_order(bytes);
    ASSERT_EQ(physical.size(), commands.size());
    EXPECT_EQ(std::is_sorted(physical.begin(), physical.end()), c.in_line_order);
    std::size_t farthest = 0;
    for (std::size_t slot = 0; slot < physical.size(); ++slot) {
      const std::size_t line_slot = physical[slot] - 1;
      farthest = std::max(farthest, slot > line_slot ? slot - line_slot : line_slot - slot);
    }
    // Checked both ways: key order and local have to stay under 62 slots, and random has to move
    // at least one record that far or farther.
    EXPECT_EQ(farthest < 2 * kPerPage, c.near_line_order) << "farthest " << farthest;
    const ReadBack read = read_back(bytes);
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(first_difference(script_records(commands), read.records), "");
    orders.push_back(physical);
  }
  // Reached with all four orders in place, because a failed ASSERT in the loop leaves the test.
  EXPECT_NE(orders[2], orders[3]) << "the seed decides the random layout";
}

TEST(MakeArguments, TheLayoutAndTheSeedTakeTheirWordsOnly) {
  struct Case {
    const char* word;
    bool layout_ok;
    ScriptLayout layout;
    bool seed_ok;
    std::uint64_t seed;
  };
  // 18446744073709551615 is 2^64 - 1, the largest seed; one more overflows and is refused.
  // std::from_chars takes no minus sign for an unsigned number and skips no leading blank, and
  // "12x" fails because it stops before the end of the word.
  const Case cases[] = {
      {"key", true, ScriptLayout::kKeyOrder, false, 0},
      {"local", true, ScriptLayout::kLocal, false, 0},
      {"random", true, ScriptLayout::kRandom, false, 0},
      {"Random", false, ScriptLayout::kLocal, false, 0},
      {"sorted", false, ScriptLayout::kLocal, false, 0},
      {"", false, ScriptLayout::kLocal, false, 0},
      {"0", false, ScriptLayout::kLocal, true, 0},
      {"42", false, ScriptLayout::kLocal, true, 42},
      {"18446744073709551615", false, ScriptLayout::kLocal, true, 18446744073709551615u},
      {"18446744073709551616", false, ScriptLayout::kLocal, false, 0},
      {"-1", false, ScriptLayout::kLocal, false, 0},
      {"12x", false, ScriptLayout::kLocal, false, 0},
      {" 7", false, ScriptLayout::kLocal, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.word + "\"");
    // Starts at the value that the refused rows expect, so the check of layout below also shows
    // that a refused word leaves it as it was.
    ScriptLayout layout = ScriptLayout::kLocal;
    EXPECT_EQ(parse_layout(c.word, layout), c.layout_ok);
    EXPECT_EQ(layout, c.layout);
    std::uint64_t seed = 0;
    EXPECT_EQ(parse_seed(c.word, seed), c.seed_ok);
    // The seed is compared on success alone: for "12x" from_chars has already stored 12 when
    // parse_seed returns false.
    if (c.seed_ok) {
      EXPECT_EQ(seed, c.seed);
    }
  }
}

// The program takes the layout and the seed before or after the names, and refuses what makes
// no sense.
TEST(MakeArguments, TheProgramTakesTheLayoutAndTheSeed) {
  TempDir dir;
  std::string listing;
  for (int i = 0; i < 200; ++i) listing += "show \"p" + std::to_string(i) + ".pcx\"\n";
  dir.write("a.lst", listing);
  const std::string program = MEDREFS_BINARY_DIR "/dbtool/medrefs-db";
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* message;  // in the standard error, when refused
  };
  // Covers the value as a word of its own and after "=", and options before and between the names.
  // A seed that is a good number is still refused without the random layout.
  const Case cases[] = {
      {{"make", "--layout", "random", "--seed", "9", "a.lst", "r9.dta"}, 0, ""},
      {{"make", "a.lst", "--layout=key", "k.dta"}, 0, ""},
      {{"make", "--layout", "sorted", "a.lst", "x.dta"}, 1, "--layout is key, local or random"},
      {{"make", "--layout", "random", "--seed", "-3", "a.lst", "x.dta"}, 1, "--seed is a number"},
      {{"make", "--seed", "3", "a.lst", "x.dta"}, 1, "--seed is for --layout random"},
      {{"stat", "--layout", "key", "a.lst"}, 1, "stat takes no --layout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    // The names in the rows are relative and the results are looked for in dir, so the program has
    // to run there.
    const ProcessResult result = run_process(argv, "", dir.path());
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    // An empty message matches any text, so for the rows that succeed the status is the check.
    EXPECT_THAT(result.err, HasSubstr(c.message));
  }
  // The refused make rows share this output name, so one check covers them.
  EXPECT_FALSE(dir.exists("x.dta"));
  std::string bytes;
  std::string error;
  // Equal bytes show that the words of the command line reached the options: the file has to match
  // one made in memory with the same layout and seed.
  ASSERT_TRUE(make_script_database(listing, bytes, error, {ScriptLayout::kRandom, 9})) << error;
  EXPECT_EQ(dir.read("r9.dta"), bytes);
  ASSERT_TRUE(make_script_database(listing, bytes, error, {ScriptLayout::kKeyOrder, 1})) << error;
  EXPECT_EQ(dir.read("k.dta"), bytes);
}

TEST(MakeCommand, WritesTheDataBaseOfTheListing) {
  TempDir dir;
  dir.write("script.lst", "calc a = \"x.pcx\"\r\nshow a\r\n");
  std::ostringstream err;
  EXPECT_EQ(run_make_command(dir.at("script.lst"), dir.at("script.dta"), err), 0);
  EXPECT_EQ(err.str(), "");
  const ReadBack read = read_back(dir.read("script.dta"));
  ASSERT_EQ(read.status, 0);
  EXPECT_EQ(first_difference(script_records({"calc a = \"x.pcx\"", "show a"}), read.records), "");
}

TEST(MakeCommand, FailuresNameTheFileAndWhatIsWrong) {
  TempDir dir;
  dir.write("long.lst", "ok\n" + std::string(120, 'x') + "\n");
  dir.write("good.lst", "ok\n");
  struct Case {
    const char* name;
    std::string listing;
    std::string out;
    std::vector<std::string> message;
  };
  // A directory may open like a file and fail at the first read, so its error can come from
  // read_listing. /dev/zero has no LF: the first block of 65536 bytes just reaches the length
  // counted, and the second goes past it and is refused.
  const Case cases[] = {
      {"a missing listing",
       dir.at("none.lst"),
       dir.at("a.dta"),
       {dir.at("none.lst"), "No such file"}},
      {"a listing that is a directory", dir.path(), dir.at("b.dta"), {dir.path(), "directory"}},
      {"a line too long",
       dir.at("long.lst"),
       dir.at("c.dta"),
       {dir.at("long.lst"), "line 2 ", "120 bytes"}},
      {"a line without end", "/dev/zero", dir.at("d.dta"),
       {"/dev/zero", "line 1 ", "more than 65536 bytes"}},
      {"an output in a missing directory",
       dir.at("good.lst"),
       dir.at("no/such.dta"),
       {dir.at("no/such.dta"), "No such file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream err;
    EXPECT_EQ(run_make_command(c.listing, c.out, err), 1);
    for (const std::string& part : c.message) EXPECT_THAT(err.str(), HasSubstr(part));
    EXPECT_EQ(err.str().back(), '\n');
  }
  EXPECT_FALSE(dir.exists("c.dta")) << "a refused listing leaves no data base behind";
  std::vector<std::string> left;
  // In the cases where the listing opens and the output's folder exists, the temporary file is
  // made before the listing is read, so a leftover would show up here. The iterator gives the
  // names in no set order, hence the sort.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"good.lst", "long.lst"})) << "no temporary file";
}

// A process that writes listing lines into a pipe until it is ended.
class EndlessListing {
 public:
  EndlessListing() {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child keeps just the end it writes to. If it held the reading end too, its writes
      // would not fail once the reader is gone.
      close(ends[0]);
      const std::string line = "show \"a.pcx\" at 0 0\n";
      for (;;) {
        // A full pipe blocks the write, so the child waits for the reader instead of running
        // ahead. _exit ends it without running the exit handlers or flushing the buffers copied
        // from the test process.
        if (write(ends[1], line.data(), line.size()) < 0) _exit(0);
      }
    }
    // Leaves the child as the one holder of the writing end, so that a reader sees the end of the
    // listing if the child dies.
    close(ends[1]);
    read_fd_ = ends[0];
  }
  ~EndlessListing() {
    if (read_fd_ >= 0) close(read_fd_);
    // The test on pid_ is vital: kill with -1, the value when nothing was started, would signal
    // every process this user may signal. waitpid then collects the child, so no zombie stays.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // run_make_command takes a path, and this one names the pipe's open descriptor. It is good just
  // inside this process and while this object lives.
  std::string path() const { return "/dev/fd/" + std::to_string(read_fd_); }
  bool started() const { return pid_ > 0 && read_fd_ >= 0; }

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
};

TEST(MakeCommand, AnEndlessListingEndsAtTheLimitWithNothingLeftBehind) {
  // With 31 records a page, 40 and 100 lines need more than one page and 7 less than one, so the
  // refusal comes at different points of the writing.
  struct Case {
    ScriptLayout layout;
    std::size_t max_lines;
  } cases[] = {
      {ScriptLayout::kKeyOrder, 40}, {ScriptLayout::kLocal, 100}, {ScriptLayout::kRandom, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_lines);
    TempDir dir;
    EndlessListing listing;
    ASSERT_TRUE(listing.started());
    std::ostringstream err;
    MakeOptions options;
    options.layout = c.layout;
    options.max_lines = c.max_lines;
    EXPECT_EQ(run_make_command(listing.path(), dir.at("out.dta"), err, false, options), 1);
    EXPECT_EQ(err.str(), "medrefs-db make: " + listing.path() + ": line " +
                             std::to_string(c.max_lines + 1) + ": more than " +
                             std::to_string(c.max_lines) + " lines; --max-lines allows no more\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no data base, no temporary file";
  }
}

TEST(MakeCommand, AnOutputThatIsNoFileIsNeverReplacedEvenWithForce) {
  TempDir dir;
  dir.write("script.lst", "show \"a.pcx\"\n");
  std::filesystem::create_directory(dir.at("folder.dta"));
  for (const std::string& out : {std::string("/dev/null"), dir.at("folder.dta")}) {
    SCOPED_TRACE(out);
    struct stat before {};
    ASSERT_EQ(stat(out.c_str(), &before), 0);
    std::ostringstream err;
    // With force set, the refusal of an existing output is passed over, so the check for a regular
    // file has to stop the run.
    EXPECT_EQ(run_make_command(dir.at("script.lst"), out, err, true), 1);
    EXPECT_EQ(err.str(),
              "medrefs-db make: " + out + ": is not a file; give the data base another name\n");
    struct stat after {};
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // A rename over the name would leave another inode there, so the same number shows that the
    // device or folder itself is still in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

TEST(MakeCommand, AListingOfExactlyTheLimitIsMade) {
  TempDir dir;
  dir.write("script.lst", "show \"a.pcx\"\nshow \"b.pcx\"\nshow \"c.pcx\"\n");
  std::ostringstream err;
  MakeOptions options;
  // The limit is the number of lines still taken: the third is written, and a fourth would be the
  // first refused.
  options.max_lines = 3;
  EXPECT_EQ(run_make_command(dir.at("script.lst"), dir.at("out.dta"), err, false, options), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(read_back(dir.read("out.dta")).records.size(), 3u);
}

TEST(MakeCommand, TheStreamedFileIsTheFileMadeInMemory) {
  std::string listing;
  for (int i = 0; i < 2000; ++i) listing += "show \"" + std::to_string(i) + ".pcx\"\r\n";
  // Without LF this line reaches the records through finish, not feed. It is record 2001, the 17th
  // on a page after 64 full ones of 31.
  listing += "last line without its end";
  for (const ScriptLayout layout :
       {ScriptLayout::kKeyOrder, ScriptLayout::kLocal, ScriptLayout::kRandom}) {
    SCOPED_TRACE(static_cast<int>(layout));
    TempDir dir;
    dir.write("script.lst", listing);
    std::ostringstream err;
    const MakeOptions options{layout, 5};
    EXPECT_EQ(run_make_command(dir.at("script.lst"), dir.at("out.dta"), err, false, options), 0);
    // The command writes through NumberedFileStream and make_script_database through
    // write_record_file, so a change to how one places records has to be made in the other too.
    std::string bytes;
    std::string error;
    ASSERT_TRUE(make_script_database(listing, bytes, error, options)) << error;
    // Compared inside EXPECT_TRUE, so a failure does not print two binary files.
    EXPECT_TRUE(dir.read("out.dta") == bytes);
  }
}

}  // namespace
}  // namespace medrefs
