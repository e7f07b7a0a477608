// medrefs-check --gather on productions made in a temporary folder: the tree it leaves, its
// SHA256SUMS checked by sha256sum itself, and what it refuses or cannot do.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/app_child.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The build must define both program paths as macros. The tests start the real programs as child
// processes, so they see what a user sees: exit status, output and files.
const std::string kCheck = MEDREFS_CHECK_PROGRAM;
const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;

// Every file below dir, as paths relative to it, sorted.
std::vector<std::string> tree_of(const std::string& dir) {
  // Directories are left out, so an empty folder goes unnoticed. is_regular_file() follows links:
  // a link to a file is listed like a file, while a link to a device or a folder is not, and
  // linked folders are not entered.
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
  }
  // A directory is iterated in no fixed order, and the callers compare with literal lists. Those
  // lists must be in byte order, so "SHA256SUMS" comes before "SPEECH/...".
  std::sort(files.begin(), files.end());
  return files;
}

// The production of the tests: prod/GAME.DTA among its media files.
void make_production(const TempDir& dir, const std::vector<std::string>& commands,
                     const std::vector<std::pair<std::string, std::string>>& files) {
  std::string listing;
  for (const std::string& c : commands) listing += c + "\n";
  dir.write("game.lst", listing);
  // Made here so that prod exists for a test that passes no media files as well.
  fs::create_directories(dir.at("prod"));
  const ProcessResult made =
      run_process({kMedrefsDb, "make", dir.at("game.lst"), dir.at("prod/GAME.DTA")}, "");
  ASSERT_EQ(made.exit_status, 0) << made.err;
  for (const auto& [path, bytes] : files) dir.write("prod/" + path, bytes);
}

// The commands cover the outcomes that the expected lists below rest on: exact and extensionless
// names, a name with no file, an unquoted word that was never assigned, and a name with two
// candidates. Byte 0x82 is e-acute in code page 437 and must match the UTF-8 capital letter in the
// file's name.
const std::vector<std::string> kScript = {"show \"title.pcx\" at 0 0", "animate \"boat\" loop 1",
                                          "show \"gone.pcx\" at 0 0", "speak \"hello\"",
                                          "show nope at 0 0", "animate \"both\"",
                                          "show \"caf\x82.pcx\""};  // code page 437
// The lengths of these contents are added up by hand in the terminal test, so a changed text needs
// a changed sum there. No command names OLD.PCX, which therefore must not appear in kGathered.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"PICS/TITLE.PCX", "title picture\n"}, {"ANIM/BOAT.FLI", "boat animation\n"},
    {"SPEECH/HELLO.VOC", "hello speech\n"}, {"PICS/OLD.PCX", "never used\n"},
    {"ANIM/BOTH.FLI", "1\n"},              {"ANIM/BOTH.FLC", "2\n"},
    {"PICS/CAF\xc3\xa9.PCX", "cafe\n"}};
// Both candidates of the ambiguous name are gathered.
const std::vector<std::string> kGathered = {
    "ANIM/BOAT.FLI",        "ANIM/BOTH.FLC",  "ANIM/BOTH.FLI", "GAME.DTA",
    "MANIFEST.tsv",         "MISSING.txt",    "PICS/CAF\xc3\xa9.PCX",
    "PICS/TITLE.PCX",       "SHA256SUMS",     "SPEECH/HELLO.VOC"};
// Each line gives the status, the kind of media and the name. The unassigned word nope shows up as
// "UnDetermined", the value that a variable lookup gives for a name it does not hold.
const std::string kMissing =
    "undetermined pictures UnDetermined\n"
    "missing pictures gone.pcx\n"
    "ambiguous animations both: ANIM/BOTH.FLC, ANIM/BOTH.FLI\n";

void expect_sums_check(const std::string& dir) {
  const ProcessResult sums = run_process({"/usr/bin/sha256sum", "-c", "--strict", "SHA256SUMS"},
                                         "", dir);
  EXPECT_EQ(sums.exit_status, 0) << sums.out << sums.err;
  EXPECT_THAT(sums.out, HasSubstr("GAME.DTA: OK\n"));
}

// "prod/game" has neither the extension nor the letter case of GAME.DTA, so the run also shows
// that the data base is found from such a name.
TEST(CheckGather, AFolderGetsTheFilesFoundWithTheirTimesSumsAndTheMissingNames) {
  TempDir dir;
  make_production(dir, kScript, kFiles);
  // Access and modification time both go back to second 1000000000. A copy that did not carry the
  // time over would have the time of the run, so the st_mtim comparison below would fail.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.at("prod/PICS/TITLE.PCX").c_str(), old_times, 0), 0);
  const ProcessResult run = run_process({kCheck, "--gather", "out", "prod/game"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 1) << "names are missing";
  EXPECT_EQ(run.err, "") << "no progress when the standard error is no terminal";
  EXPECT_EQ(tree_of(dir.at("out")), kGathered);
  EXPECT_EQ(dir.read("out/PICS/TITLE.PCX"), "title picture\n");
  EXPECT_EQ(dir.read("out/GAME.DTA"), dir.read("prod/GAME.DTA"));
  struct stat st;
  ASSERT_EQ(stat(dir.at("out/PICS/TITLE.PCX").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(dir.read("out/MISSING.txt"), kMissing);
  expect_sums_check(dir.at("out"));
}

// Exit status 2 for the refusal outranks the 1 for names without a file. With --force the run is
// back to 1, because the script still names files that do not exist.
TEST(CheckGather, WhatIsThereIsReplacedOnlyWithForce) {
  TempDir dir;
  make_production(dir, kScript, kFiles);
  ASSERT_EQ(run_process({kCheck, "--gather", "out", "prod/game"}, "", dir.path()).exit_status, 1);
  dir.write("out/PICS/TITLE.PCX", "changed by hand\n");
  const ProcessResult again = run_process({kCheck, "--gather", "out", "prod/game"}, "",
                                          dir.path());
  EXPECT_EQ(again.exit_status, 2);
  EXPECT_THAT(again.err,
              HasSubstr("medrefs-check: out/PICS/TITLE.PCX: exists (--force replaces it)\n"));
  EXPECT_EQ(dir.read("out/PICS/TITLE.PCX"), "changed by hand\n");
  const ProcessResult forced =
      run_process({kCheck, "--gather", "out", "--force", "prod/game"}, "", dir.path());
  EXPECT_EQ(forced.exit_status, 1) << forced.err;
  EXPECT_EQ(dir.read("out/PICS/TITLE.PCX"), "title picture\n");
  expect_sums_check(dir.at("out"));
}

// The name is resolved against prod, giving prod/../shared/LOGO.PCX, so it counts as found and the
// status is 0. It still gets a line in MISSING.txt, since the gathering does not hold it.
TEST(CheckGather, ANameThatLeadsOutsideTheMediaFoldersIsFoundButNeverGathered) {
  TempDir dir;
  make_production(dir, {"show \"..\\shared\\logo.pcx\" at 0 0", "show \"title.pcx\""},
                  {{"PICS/TITLE.PCX", "t\n"}});
  dir.write("shared/LOGO.PCX", "shared logo\n");
  const ProcessResult run =
      run_process({kCheck, "--gather", "deep/out", "prod/GAME.DTA"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_THAT(run.out, HasSubstr("  ..\\shared\\logo.pcx: prod/../shared/LOGO.PCX\n"));
  EXPECT_EQ(run.err, "medrefs-check: not gathered: ..\\shared\\logo.pcx leads outside the media "
                     "folders\n");
  // The listing starts at deep, not deep/out: a copy that followed the name's ".." from out would
  // land in deep/shared, where a look at out alone would not see it.
  EXPECT_EQ(tree_of(dir.at("deep")), (std::vector<std::string>{
      "out/GAME.DTA", "out/MANIFEST.tsv", "out/MISSING.txt", "out/PICS/TITLE.PCX",
      "out/SHA256SUMS"}));
  EXPECT_EQ(dir.read("deep/out/MISSING.txt"), "outside pictures ..\\shared\\logo.pcx\n");
  EXPECT_EQ(tree_of(dir.at("shared")), std::vector<std::string>{"LOGO.PCX"});
}

// The destination's suffix decides between folder and archive, and its letter case does not
// matter, as out.TGZ shows. The unpacked tree is held against the same lists as the folder's.
TEST(CheckGather, AnArchiveHoldsTheSameTree) {
  struct Case {
    std::string dest;
    std::vector<std::string> extract;
  };
  const Case cases[] = {{"out.tar.gz", {"/usr/bin/tar", "-xzf"}},
                        {"out.TGZ", {"/usr/bin/tar", "-xzf"}},
                        {"out.tar", {"/usr/bin/tar", "-xf"}},
                        {"out.zip", {"/usr/bin/unzip", "-q"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    TempDir dir;
    make_production(dir, kScript, kFiles);
    const ProcessResult run =
        run_process({kCheck, "--gather", c.dest, "prod/game"}, "", dir.path());
    EXPECT_EQ(run.exit_status, 1) << run.err;
    // Unpacked in a folder of its own, so that tree_of sees what came out of the archive and
    // nothing of the production.
    fs::create_directories(dir.at("x"));
    std::vector<std::string> extract = c.extract;
    extract.push_back(dir.at(c.dest));
    const ProcessResult extracted = run_process(extract, "", dir.at("x"));
    ASSERT_EQ(extracted.exit_status, 0) << extracted.err;
    EXPECT_EQ(tree_of(dir.at("x")), kGathered);
    EXPECT_EQ(dir.read("x/MISSING.txt"), kMissing);
    expect_sums_check(dir.at("x"));
    const ProcessResult again =
        run_process({kCheck, "--gather", c.dest, "prod/game"}, "", dir.path());
    // An existing archive is refused as a whole with one message, so the whole standard error is
    // compared. In a folder the refusal names the file inside it.
    EXPECT_EQ(again.exit_status, 2);
    EXPECT_EQ(again.err, "medrefs-check: " + c.dest + ": exists (--force replaces it)\n");
  }
}

TEST(CheckGather, OnATerminalItShowsHowFarItIs) {
  TempDir dir;
  make_production(dir, kScript, kFiles);
  Child child({kCheck, "--gather", "out", "prod/game"}, Child::Streams::kTerminal, dir.path());
  EXPECT_EQ(child.wait_for_end(), 1);
  // The data base plus title 14, boat 15, both 2 + 2, hello 13 and caf 5, that is 51 bytes of
  // media. The seven files are GAME.DTA and these six; the lists and sums that the run writes
  // itself are not counted.
  const std::string bytes =
      std::to_string(fs::file_size(dir.at("prod/GAME.DTA")) + 14 + 15 + 2 + 2 + 13 + 5);
  // Each report starts with a carriage return and so overwrites the one before. The last one ends
  // in "\r\n" because the terminal turns a newline into that pair.
  EXPECT_THAT(child.output(), HasSubstr("\rmedrefs-check: gathered 1 of 7 files, "));
  EXPECT_THAT(child.output(),
              HasSubstr("\rmedrefs-check: gathered 7 of 7 files, " + bytes + " bytes\r\n"));
}

// A file system of 64 KB, mounted for one test when the tests may mount one.
class SmallDisk {
 public:
  // size is a tmpfs mount option, passed on as it stands.
  explicit SmallDisk(const std::string& path, const std::string& size = "size=64k")
      : path_(path) {
    fs::create_directories(path);
    // Mounting needs privileges that a test run may lack. A failure is just recorded, and path
    // then stays an ordinary folder.
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  // A test declares its SmallDisk after its TempDir. Destruction runs in reverse order, so the
  // disk is unmounted before the TempDir's destructor runs.
  ~SmallDisk() {
    if (mounted_) umount(path_.c_str());
  }
  // To be asked before the disk is used: without the mount there is no size limit, and a test that
  // expects a full disk would fail.
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// BIG.VOC has 256 KB and the disk 64 KB, so its copy must fail part way. What is written after it
// needs the room that the partial copy took.
TEST(CheckGather, ACopyThatFindsTheDiskFullLeavesNoPartOfItAndTheOthersAreCopied) {
  TempDir dir;
  make_production(dir, {"show \"a.pcx\"", "speak \"big\"", "font \"cam\""},
                  {{"PICS/A.PCX", "a\n"}, {"SPEECH/BIG.VOC", std::string(256 * 1024, 'v')},
                   {"FONTS/CAM.FNT", "c\n"}});
  SmallDisk disk(dir.at("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs may be mounted here";
  const ProcessResult run =
      run_process({kCheck, "--gather", "disk/out", "prod/game"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err, "medrefs-check: cannot write disk/out/SPEECH/BIG.VOC: No space left on "
                     "device\n");
  EXPECT_EQ(tree_of(dir.at("disk/out")), (std::vector<std::string>{
      "FONTS/CAM.FNT", "GAME.DTA", "MANIFEST.tsv", "MISSING.txt", "PICS/A.PCX",
      "SHA256SUMS"}));
  // Passes only if SHA256SUMS has no line for BIG.VOC, since sha256sum fails on a listed file that
  // it cannot open.
  expect_sums_check(dir.at("disk/out"));
}

// One case replaces an archive, the other a single file in a folder. --force lets the run get past
// the existing file and on to the failing write.
TEST(CheckGather, AFileThatCannotBeWrittenIsRemovedAndTheOneItWouldReplaceKept) {
  struct Case {
    std::string dest;
    std::string old_file;  // below disk/, there before the run
    std::string err;
  };
  const Case cases[] = {
      {"disk/old.tar", "old.tar", "medrefs-check: disk/old.tar: "},
      {"disk/out", "out/SPEECH/BIG.VOC",
       "medrefs-check: cannot write disk/out/SPEECH/BIG.VOC: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    TempDir dir;
    make_production(dir, {"speak \"big\""}, {{"SPEECH/BIG.VOC", std::string(256 * 1024, 'v')}});
    // The old file takes 100 of the 192 KB. The new 256 KB fit neither beside it nor in its place,
    // so writing straight over the old file would destroy it and still fail.
    SmallDisk disk(dir.at("disk"), "size=192k");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs may be mounted here";
    const std::string old_bytes(100 * 1024, 'o');
    dir.write("disk/" + c.old_file, old_bytes);
    const ProcessResult run =
        run_process({kCheck, "--gather", c.dest, "--force", "prod/game"}, "", dir.path());
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_THAT(run.err, HasSubstr(c.err));
    EXPECT_THAT(run.err, HasSubstr("No space left on device"));
    EXPECT_EQ(dir.read("disk/" + c.old_file), old_bytes);
    for (const std::string& f : tree_of(dir.at("disk"))) {
      // No temporary name may be left behind, neither beside the archive nor inside the folder.
      EXPECT_EQ(fs::path(f).filename().string().find(".medrefs"), std::string::npos) << f;
    }
  }
}

// link.zip is a symbolic link too, yet the message expected for it is the data base's. The hard
// link and the bind mount have paths of their own, so comparing path names would not recognise
// them.
TEST(CheckGather, TheDataBaseAMediaFileOrALinkIsNeverATarget) {
  struct Case {
    std::string dest;
    std::string err;
  };
  const Case cases[] = {
      {"link.zip", "link.zip is the data base being checked: nothing is written"},
      {"hard.tar", "hard.tar is the data base being checked: nothing is written"},
      {"prod/PROD.TAR", "prod/PROD.TAR is the data base being checked: nothing is written"},
      {"thesis.tgz", "thesis.tgz is reached through a symbolic link: nothing is written"},
      {"full.tar", "full.tar is reached through a symbolic link: nothing is written"},
      {"picture.zip", "picture.zip is a media file under the media folders: nothing is written"},
      {"prod", "prod is a media folder: nothing is written"},
      {"prodlink", "prodlink is a media folder: nothing is written"},
  };
  // The refusals must be the same with and without --force. An empty string stands for no option
  // and is not put into argv.
  for (const char* force : {"", "--force"}) {
    TempDir dir;
    make_production(dir, kScript, kFiles);
    // With this name the data base's own path ends in an archive suffix and can itself be given as
    // the destination.
    fs::rename(dir.at("prod/GAME.DTA"), dir.at("prod/PROD.TAR"));
    const std::string database = dir.read("prod/PROD.TAR");
    fs::create_symlink("prod/PROD.TAR", dir.at("link.zip"));
    fs::create_hard_link(dir.at("prod/PROD.TAR"), dir.at("hard.tar"));
    dir.write("notes/thesis.txt", "a thesis\n");
    fs::create_symlink("notes/thesis.txt", dir.at("thesis.tgz"));
    fs::create_symlink("/dev/full", dir.at("full.tar"));
    fs::create_hard_link(dir.at("prod/PICS/TITLE.PCX"), dir.at("picture.zip"));
    fs::create_directory_symlink("prod", dir.at("prodlink"));
    // The data base mounted over a file of another name, where the tests may mount.
    dir.write("bind.tar", "");
    // A file can be bind-mounted only over an existing file, hence the empty bind.tar. When the
    // mount is refused, its case is left out and the others still run.
    const bool bound = mount(dir.at("prod/PROD.TAR").c_str(), dir.at("bind.tar").c_str(),
                             nullptr, MS_BIND, nullptr) == 0;
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (bound) all.push_back({"bind.tar", "bind.tar is the data base being checked: nothing is "
                                          "written"});
    // Taken after the links and the mount are in place, so that any difference later comes from a
    // run.
    const std::vector<std::string> before = tree_of(dir.path());
    for (const Case& c : all) {
      SCOPED_TRACE(c.dest + " " + force);
      std::vector<std::string> argv = {kCheck, "--gather", c.dest, "--media", "prod"};
      if (*force) argv.push_back(force);
      argv.push_back("prod/PROD.TAR");
      const ProcessResult run = run_process(argv, "", dir.path());
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_THAT(run.err, HasSubstr("medrefs-check: " + c.err + "\n"));
      EXPECT_EQ(dir.read("prod/PROD.TAR"), database);
      EXPECT_EQ(dir.read("notes/thesis.txt"), "a thesis\n");
      EXPECT_EQ(dir.read("prod/PICS/TITLE.PCX"), "title picture\n");
      EXPECT_EQ(tree_of(dir.path()), before);
      // Needed beside the tree comparison: a link to a file and a plain file put in its place give
      // the same listing, and full.tar, which leads to a device, is not listed at all.
      for (const char* link : {"link.zip", "thesis.tgz", "full.tar", "prodlink"}) {
        EXPECT_TRUE(fs::is_symlink(dir.at(link))) << link;
      }
    }
    // The checks in the loop are EXPECTs, which do not leave the test on failure, so the mount is
    // undone before dir is destroyed.
    if (bound) umount(dir.at("bind.tar").c_str());
  }
}

TEST(CheckGather, ALinkBelowTheDestinationIsNeverWrittenThroughNorReplaced) {
  struct Case {
    std::string link;    // below out
    std::string target;  // where it leads, below the test's folder
    std::string err;
  };
  const Case cases[] = {
      {"PICS/TITLE.PCX", "notes/thesis.txt",
       "medrefs-check: out/PICS/TITLE.PCX is reached through a symbolic link: nothing is "
       "written\n"},
      {"PICS", "notes", "medrefs-check: out/PICS is reached through a symbolic link: nothing is "
                        "written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    TempDir dir;
    make_production(dir, kScript, kFiles);
    dir.write("notes/thesis.txt", "a thesis\n");
    fs::create_directories(dir.at("out/PICS"));
    // For "PICS" this takes away the empty folder just made, to free its name for the link. For
    // "PICS/TITLE.PCX" nothing is there yet, and remove() then just returns false.
    fs::remove(dir.at("out/" + c.link));
    fs::create_symlink(dir.at(c.target), dir.at("out/" + c.link));
    const ProcessResult run =
        run_process({kCheck, "--gather", "out", "--force", "prod/game"}, "", dir.path());
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_THAT(run.err, HasSubstr(c.err));
    EXPECT_TRUE(fs::is_symlink(dir.at("out/" + c.link)));
    // When PICS itself is the link, a write through it would add TITLE.PCX to notes, which this
    // listing would show.
    EXPECT_EQ(tree_of(dir.at("notes")), std::vector<std::string>{"thesis.txt"});
    EXPECT_EQ(dir.read("notes/thesis.txt"), "a thesis\n");
    EXPECT_EQ(dir.read("out/ANIM/BOAT.FLI"), "boat animation\n") << "the others are copied";
  }
}

// The destination lies in the folder searched for media, so the first run's copies could turn up
// as further candidates in the second. Equal output from both runs shows they are passed over.
// --force lets the second run replace what the first wrote.
TEST(CheckGather, ADestinationInsideTheMediaFolderIsLeftOutOfTheNextRun) {
  for (const char* dest : {"prod/out", "prod/out.zip"}) {
    SCOPED_TRACE(dest);
    TempDir dir;
    make_production(dir, kScript, kFiles);
    const std::vector<std::string> argv = {kCheck, "--gather", dest, "--force", "prod/game"};
    const ProcessResult first = run_process(argv, "", dir.path());
    const ProcessResult second = run_process(argv, "", dir.path());
    EXPECT_EQ(first.exit_status, 1) << first.err;
    EXPECT_EQ(second.exit_status, first.exit_status) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.err, first.err);
  }
}

// A file whose copy takes long enough to be caught: its bytes a hole, so that it costs no disk.
void make_sparse(const std::string& path, off_t size) {
  std::filesystem::create_directories(fs::path(path).parent_path());
  // Empties the file of an earlier round. In the first round there is none, and ENOENT is then the
  // expected result.
  ASSERT_EQ(truncate(path.c_str(), 0) == 0 || errno == ENOENT, true);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Extending the empty file gives the hole: it reads as zeros up to size without blocks being
  // written.
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

bool holds_temporary(const std::string& dir) {
  // The folder may not exist yet while the caller polls. With the error code the iterator is then
  // the end iterator and the answer is false; without it the constructor would throw.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    if (entry.path().filename().string().starts_with(".medrefs-check-")) return true;
  }
  return false;
}

TEST(CheckGather, AnInterruptLeavesNoFileHalfWritten) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    make_production(dir, {"speak \"big\""}, {});
    // Caught while the copy runs: when the copy was quicker than the look, a bigger file.
    bool caught = false;
    // Two sizes are tried, 256 MB and then 1 GB; the next step, 4 GB, is over the limit.
    for (off_t size = off_t{256} << 20; !caught && size <= (off_t{1} << 30); size *= 4) {
      make_sparse(dir.at("prod/SPEECH/BIG.VOC"), size);
      // Without this, files from the round before would be refused as existing, as no --force is
      // given.
      fs::remove_all(dir.at("out"));
      Child child({kCheck, "--gather", "out", "prod/game"}, Child::Streams::kPipes, dir.path());
      // Polls without sleeping, because the temporary file may exist for a very short time. The
      // loop also ends when the child does, and the next size is tried.
      while (child.running() && !holds_temporary(dir.at("out/SPEECH"))) {
      }
      if (!child.running()) continue;
      child.send_signal(signal_number);
      // The shell's convention for an end by signal: 130 for SIGINT, 143 for SIGTERM and 129 for
      // SIGHUP.
      EXPECT_EQ(child.wait_for_end(), 128 + signal_number);
      caught = true;
    }
    ASSERT_TRUE(caught) << "every copy ended before it was seen";
    EXPECT_FALSE(holds_temporary(dir.at("out/SPEECH")));
    EXPECT_FALSE(fs::exists(dir.at("out/SPEECH/BIG.VOC")));
    // The sums are not there after an interrupted run, so their presence marks a gathering that
    // got that far. The data base was copied before the media file and must be whole.
    EXPECT_FALSE(fs::exists(dir.at("out/SHA256SUMS")));
    EXPECT_EQ(dir.read("out/GAME.DTA"), dir.read("prod/GAME.DTA"));
  }
}

}  // namespace
}  // namespace medrefs
