// medrefs-check --html on a made production of real media files (written through FFmpeg and the
// tests' FLIC writer): the page's files, the reuse of previews, the refusals, and the page in
// headless Chromium when it is installed.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_child.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

const std::string kCheck = MEDREFS_CHECK_PROGRAM;
const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;
const std::string kHostileName = "<script>alert('x')</script>.pcx";

// Every kind with every status, and a name made to break out of the page.
const std::vector<std::string> kScript = {
    "show \"title.pcx\" at 0 0",         // 1: found
    "show \"wide\" at 0 0",              // 2: found, .PCX added
    "animate \"boat\" loop 1",           // 3: ambiguous, BOAT.FLC and BOAT.FLI
    "animate \"waves.fli\" loop 1",      // 4: found
    "show \"gone.pcx\" at 0 0",          // 5: missing
    "show nope at 0 0",                  // 6: undetermined
    "font \"cam50\"",                    // 7: found, no preview
    "speak \"hello\" \"gone\"",          // 8: found, missing
    "show \"" + kHostileName + "\" at 1 1",  // 9: missing
    "speak \"rain\"",                    // 10: found
    "show \"Title.pcx\" at 2 2",         // 11: found, a letter-case warning
};

void make_production(const TempDir& dir) {
  make_database_with_tool(kMedrefsDb, dir, "prod/GAME.DTA", kScript);
  dir.write("prod/PICS/TITLE.PCX", pcx_bytes(64, 40, 1));
  dir.write("prod/PICS/WIDE.PCX", pcx_bytes(800, 200, 2));
  dir.write("prod/PICS/OLD.PCX", pcx_bytes(640, 480, 3));
  dir.write("prod/ANIM/BOAT.FLC", flic_bytes(48, 32, 10, 1));
  dir.write("prod/ANIM/BOAT.FLI", flic_bytes(320, 200, 6, 2, true));
  dir.write("prod/ANIM/WAVES.FLI", flic_bytes(32, 32, 8, 3, true));
  dir.write("prod/FONTS/CAM50.FNT", "a font, not a picture\n");
  dir.write("prod/SPEECH/HELLO.VOC", voc_bytes(1.25, 11025, 1));
  dir.write("prod/SPEECH/RAIN.VOC", voc_bytes(0.5, 8000, 2));
  dir.write("prod/SPEECH/BROKEN.VOC", voc_bytes(0.5, 8000, 3).substr(0, 30));
}

std::string chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

std::vector<std::string> chromium_command(const std::string& browser, const TempDir& profile) {
  std::vector<std::string> argv = {browser, "--headless", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + profile.path()};
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  return argv;
}

// The text of an element as the DOM serialiser writes it, read back.
std::string unescape_text(std::string text) {
  const std::pair<const char*, const char*> references[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xc2\xa0"}, {"&amp;", "&"}};
  for (const auto& [from, to] : references) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, std::strlen(from), to);
      at += std::strlen(to);
    }
  }
  return text;
}

long long modified(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

TEST(CheckPage, WritesThePageAndItsPreviewsAndReusesThem) {
  TempDir dir;
  make_production(dir);
  const ProcessResult run =
      run_process({kCheck, "--json", "--html", "page", "prod/GAME.DTA"}, "", dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_status, 1);
  const std::string index = dir.read("page/index.html");
  EXPECT_THAT(index, HasSubstr("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;.pcx"));
  EXPECT_THAT(index, Not(HasSubstr(kHostileName)));
  EXPECT_THAT(index, HasSubstr("href=\"../prod/PICS/TITLE.PCX\""));
  EXPECT_THAT(index, HasSubstr("800 x 200, 256 colours"));
  EXPECT_THAT(index, HasSubstr("no preview: not a format the previewer reads"));
  EXPECT_TRUE(dir.exists("page/records-1-1.html"));
  // Every preview the page links is in its folder.
  std::size_t linked = 0;
  for (std::size_t at = index.find("\"previews/"); at != std::string::npos;
       at = index.find("\"previews/", at + 1), ++linked) {
    const std::string name = index.substr(at + 1, index.find('"', at + 1) - at - 1);
    EXPECT_TRUE(dir.exists("page/" + name)) << name;
  }
  // Four pictures (title.pcx and Title.pcx show one file), three animations, two sounds.
  EXPECT_EQ(linked, 4u * 2 + 3u * 2 + 2u);
  std::map<std::string, long long> times;
  for (const auto& entry : fs::directory_iterator(dir.at("page/previews"))) {
    times[entry.path().string()] = modified(entry.path().string());
  }
  const ProcessResult again =
      run_process({kCheck, "--html", "page", "prod/GAME.DTA"}, "", dir.path());
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(dir.read("page/index.html"), index);
  for (const auto& [path, time] : times) EXPECT_EQ(modified(path), time) << path;
}

TEST(CheckPage, NeverWritesThroughALinkOrOverAFileOfTheProduction) {
  struct Case {
    const char* what;
    const char* html;       // the folder given
    const char* link_from;  // a link made there first; empty: none
    const char* link_to;
    bool hard;              // a hard link, else a symbolic one
    const char* error;      // what the standard error says
  };
  const Case cases[] = {
      {"index.html a link", "page", "page/index.html", "outside.txt", false,
       "medrefs-check: page/index.html is reached through a symbolic link: nothing is written\n"},
      {"previews a link", "page", "page/previews", "elsewhere", false,
       "medrefs-check: page/previews: a symbolic link or no folder, not followed\n"},
      {"index.html a media file's other name", "page", "page/index.html", "prod/FONTS/CAM50.FNT",
       true, "medrefs-check: page/index.html is a media file under the media folders: nothing "
             "is written\n"},
      {"the media folder itself", "prod", "", "", false,
       "medrefs-check: prod is a media folder: nothing is written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    make_production(dir);
    dir.write("outside.txt", "the user's own\n");
    fs::create_directories(dir.at("elsewhere"));
    if (*c.link_from) {
      fs::create_directories(fs::path(dir.at(c.link_from)).parent_path());
      if (c.hard) fs::create_hard_link(dir.at(c.link_to), dir.at(c.link_from));
      else fs::create_symlink(dir.at(c.link_to), dir.at(c.link_from));
    }
    const ProcessResult run = run_process({kCheck, "--html", c.html, "prod/GAME.DTA"}, "",
                                          dir.path());
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(dir.read("outside.txt"), "the user's own\n");
    EXPECT_EQ(dir.read("prod/FONTS/CAM50.FNT"), "a font, not a picture\n");
    EXPECT_TRUE(fs::is_empty(dir.at("elsewhere")));
    EXPECT_FALSE(dir.exists("prod/index.html"));
  }
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A page folder inside the media folder holds the page, not the production: a second run of the
// same command finds what the first found, and replaces the page's own files.
TEST(CheckPage, APageFolderInsideTheMediaFolderIsLeftOutOfTheNextRun) {
  TempDir dir;
  make_production(dir);
  const std::vector<std::string> command = {kCheck, "--json", "--html", "prod/page",
                                            "prod/GAME.DTA"};
  const ProcessResult first = run_process(command, "", dir.path());
  EXPECT_EQ(first.err, "");
  ASSERT_EQ(first.exit_status, 1);
  ASSERT_TRUE(dir.exists("prod/page/index.html"));
  EXPECT_THAT(first.out, Not(HasSubstr("prod/page")));
  const std::string index = dir.read("prod/page/index.html");
  const ProcessResult second = run_process(command, "", dir.path());
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.exit_status, first.exit_status);
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(dir.read("prod/page/index.html"), index);
  const nlohmann::json check = nlohmann::json::parse(second.out);
  EXPECT_EQ(check["counts"]["unused"], 2) << "OLD.PCX and BROKEN.VOC, none of the page's files";
}

// The temporary files in a preview folder: a preview's name and ".XXXXXX".
std::vector<std::string> temporaries_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 64 + 7 && name[name.size() - 7] == '.') names.push_back(name);
  }
  return names;
}

// A signal that ends the run while a preview is written ends its previewer too, and neither
// leaves a temporary file in the preview folder nor the preview half made.
TEST(CheckPage, AnInterruptLeavesNoTemporaryFileAmongThePreviews) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    make_database_with_tool(kMedrefsDb, dir, "prod/GAME.DTA", {"speak \"long\""});
    // Caught while its sound is written: when the previewer was quicker than the look, a
    // longer sound.
    bool caught = false;
    for (double seconds = 600; !caught && seconds <= 4800; seconds *= 2) {
      dir.write("prod/SPEECH/LONG.VOC", voc_bytes(seconds, 22050, 1));
      fs::remove_all(dir.at("page"));
      Child child({kCheck, "--html", "page", "prod/GAME.DTA"}, Child::Streams::kPipes,
                  dir.path());
      while (child.running() && temporaries_in(dir.at("page/previews")).empty()) {
      }
      if (!child.running()) continue;
      child.send_signal(signal_number);
      EXPECT_EQ(child.wait_for_end(), 128 + signal_number);
      caught = true;
    }
    ASSERT_TRUE(caught) << "every preview was made before it was seen";
    // The previewer ends with the run; give it the moment it needs to.
    const auto start = std::chrono::steady_clock::now();
    while (!temporaries_in(dir.at("page/previews")).empty() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_THAT(temporaries_in(dir.at("page/previews")), ::testing::IsEmpty());
    for (const auto& entry : fs::directory_iterator(dir.at("page/previews"))) {
      ADD_FAILURE() << "the previewer went on after the run: " << entry.path().filename();
    }
    EXPECT_FALSE(dir.exists("page/index.html"));
  }
}

// The links of a page file (href and src, without their #part or ?part), percent-decoded; a
// link to a place in the same file is left out.
std::vector<std::string> links_of(const std::string& html) {
  std::vector<std::string> links;
  for (const char* attribute : {" href=\"", " src=\"", " data-moving=\""}) {
    const std::size_t length = std::strlen(attribute);
    for (std::size_t at = html.find(attribute); at != std::string::npos;
         at = html.find(attribute, at + 1)) {
      std::string link = html.substr(at + length, html.find('"', at + length) - at - length);
      link = link.substr(0, link.find_first_of("#?"));
      if (link.empty()) continue;
      std::string decoded;
      for (std::size_t i = 0; i < link.size(); ++i) {
        if (link[i] == '%' && i + 2 < link.size()) {
          decoded += static_cast<char>(std::stoi(link.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          decoded += link[i];
        }
      }
      links.push_back(unescape_text(decoded));
    }
  }
  return links;
}

// The gathering's page, in a folder and in an archive, at its top and in a folder of its own:
// the same page, linking the gathered copies, each of its files in SHA256SUMS and MANIFEST.tsv.
TEST(CheckPage, AGatheringHoldsThePageLinkingItsOwnCopies) {
  struct Case {
    const char* dest;
    std::vector<std::string> unpack;  // the command that unpacks an archive; empty: a folder
    const char* html;                 // as given
    const char* folder;               // where the page is inside the gathering
  };
  const Case cases[] = {
      {"out", {}, ".", ""},
      {"out", {}, "./the page/", "the page"},
      {"out.tar.gz", {"/usr/bin/tar", "-xzf"}, "page", "page"},
      {"out.zip", {"/usr/bin/unzip", "-q"}, ".", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dest) + " --html " + c.html);
    TempDir dir;
    make_production(dir);
    const ProcessResult run = run_process(
        {kCheck, "--gather", c.dest, "--with-unused", "--html", c.html, "prod/GAME.DTA"}, "",
        dir.path());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_FALSE(dir.exists(c.html) && std::string(c.html) != ".")
        << "the page is in the gathering only";
    std::string root = dir.at(c.dest);
    if (!c.unpack.empty()) {
      root = dir.at("unpacked");
      fs::create_directories(root);
      std::vector<std::string> argv = c.unpack;
      argv.push_back(dir.at(c.dest));
      const ProcessResult unpacked = run_process(argv, "", root);
      ASSERT_EQ(unpacked.exit_status, 0) << unpacked.err;
    }
    const ProcessResult sums =
        run_process({"/usr/bin/sha256sum", "-c", "--strict", "SHA256SUMS"}, "", root);
    EXPECT_EQ(sums.exit_status, 0) << sums.out << sums.err;
    const std::string manifest = file_text(root + "/MANIFEST.tsv");
    const std::string page = std::string(c.folder) + (*c.folder ? "/" : "");
    // Every file of the page is summed and listed as the page's, with its size.
    std::set<std::string> previews;
    for (const auto& entry : fs::recursive_directory_iterator(root + "/" + page)) {
      if (!entry.is_regular_file()) continue;
      const std::string target = entry.path().lexically_relative(root).generic_string();
      const bool preview = target.rfind(page + "previews/", 0) == 0;
      if (preview) previews.insert(target.substr(page.size()));
      if (!preview && target != page + "index.html" && target.rfind(page + "records-", 0) != 0) {
        continue;
      }
      EXPECT_THAT(sums.out, HasSubstr(target + ": OK\n"));
      EXPECT_THAT(manifest, HasSubstr("\n" + target + "\t" + std::to_string(entry.file_size()) +
                                      "\tpage\t\n"));
    }
    EXPECT_THAT(sums.out, HasSubstr(page + "index.html: OK\n"));
    EXPECT_THAT(sums.out, HasSubstr(page + "records-1-1.html: OK\n"));
    // Every link of the page's files leads to a file inside the gathering; the previews linked
    // are the previews there.
    const fs::path top = fs::weakly_canonical(root);
    std::set<std::string> linked;
    std::size_t to_media = 0;
    for (const std::string name : {"index.html", "records-1-1.html"}) {
      const std::string html = file_text(root + "/" + page + name);
      for (const std::string& link : links_of(html)) {
        const fs::path at = fs::weakly_canonical(fs::path(root) / page / link);
        EXPECT_NE(at.lexically_relative(top).begin()->string(), "..") << link;
        EXPECT_TRUE(fs::is_regular_file(at)) << link;
        if (link.rfind("previews/", 0) == 0) linked.insert(link);
        if (link.find("PICS/") != std::string::npos) ++to_media;
      }
    }
    EXPECT_EQ(linked, previews);
    // The previews of the unused OLD.PCX (gathered with --with-unused) are among them.
    EXPECT_GE(previews.size(), 10u);
    EXPECT_GE(to_media, 4u) << "the pictures link their gathered copies";
    EXPECT_THAT(file_text(root + "/" + page + "index.html"),
                HasSubstr("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;.pcx"));
  }
}

// The page's folder inside a gathering may not lead out of it, nor take a gathered file's place.
TEST(CheckPage, AGatheringsPageStaysInsideAndOffTheGatheredFiles) {
  TempDir dir;
  make_production(dir);
  const ProcessResult out =
      run_process({kCheck, "--gather", "out", "--html", "../page", "prod/GAME.DTA"}, "",
                  dir.path());
  EXPECT_EQ(out.err, "medrefs-check: --html ../page: with --gather the page's folder is inside "
                     "the gathering, and this one leads out of it\n");
  EXPECT_EQ(out.exit_status, 2);
  EXPECT_FALSE(dir.exists("out"));
  EXPECT_FALSE(dir.exists("page"));

  dir.write("prod/PICS/index.html", "a file of the production\n");
  const ProcessResult clash = run_process(
      {kCheck, "--gather", "out", "--with-unused", "--html", "PICS", "prod/GAME.DTA"}, "",
      dir.path());
  EXPECT_THAT(clash.err, HasSubstr("medrefs-check: PICS/index.html is gathered already: the "
                                   "page's file is not written there\n"));
  EXPECT_EQ(clash.exit_status, 2);
  EXPECT_EQ(dir.read("out/PICS/index.html"), "a file of the production\n");
  const ProcessResult sums =
      run_process({"/usr/bin/sha256sum", "-c", "--strict", "SHA256SUMS"}, "", dir.at("out"));
  EXPECT_EQ(sums.exit_status, 0) << sums.out << sums.err;
}

// What the check gives beyond the statuses (near files, unset words, mentioned files, several
// data bases) is on the page too, each record under its own data base.
TEST(CheckPage, ShowsNearFilesUnsetWordsMentionedFilesAndEveryDataBase) {
  TempDir dir;
  make_database_with_tool(kMedrefsDb, dir, "prod/ONE.DTA", {"show \"title.pcx\" at 0 0", "show nope at 0 0"});
  make_database_with_tool(kMedrefsDb, dir, "prod/TWO.DTA", {"show \"ART\\title.pcx\" at 0 0", "SHOW \"old.pcx\" at 0 0"});
  dir.write("prod/PICS/TITLE.PCX", pcx_bytes(32, 20, 1));
  dir.write("prod/PICS/OLD.PCX", pcx_bytes(32, 20, 2));
  const ProcessResult run =
      run_process({kCheck, "--json", "--html", "page", "prod"}, "", dir.path());
  ASSERT_EQ(run.exit_status, 1) << run.err;
  const nlohmann::json check = nlohmann::json::parse(run.out);
  ASSERT_GE(check["counts"]["mentioned"].get<int>(), 1);
  const std::string index = dir.read("page/index.html");
  EXPECT_THAT(index, HasSubstr("data-count=\"mentioned\" href=\"#mentioned\"><b>" +
                               std::to_string(check["counts"]["mentioned"].get<int>()) + "</b>"));
  EXPECT_THAT(index, HasSubstr("<p>Near: <code>PICS/TITLE.PCX</code></p>"));
  EXPECT_THAT(index, HasSubstr("<p>Not set: <code>nope</code></p>"));
  EXPECT_THAT(index, HasSubstr("<figcaption><a href=\"../prod/PICS/OLD.PCX\">PICS/OLD.PCX</a>"));
  EXPECT_THAT(index, HasSubstr("<p>letter-case</p>"));
  // The second data base's first record, in its own listing.
  EXPECT_THAT(index, HasSubstr("<a href=\"records-2-1.html#r1\">record 1</a>: <span "
                               "class=\"command\">show &quot;ART\\title.pcx&quot; at 0 0</span>"));
  EXPECT_THAT(dir.read("page/records-1-1.html"), HasSubstr("show nope at 0 0"));
  EXPECT_THAT(dir.read("page/records-2-1.html"), HasSubstr("SHOW &quot;old.pcx&quot; at 0 0"));
}

// The page as a browser shows it: every preview loads at its size, every sound has its length,
// the header counts what the check counts, and the hostile name is text.
TEST(CheckPage, TheBrowserShowsEveryPreviewAndPlaysEverySound) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "no chromium installed: the page is not opened";
  TempDir dir;
  make_production(dir);
  const ProcessResult run =
      run_process({kCheck, "--json", "--html", "page", "prod/GAME.DTA"}, "", dir.path());
  ASSERT_EQ(run.exit_status, 1) << run.err;
  const nlohmann::json check = nlohmann::json::parse(run.out);

  TempDir profile;
  std::vector<std::string> argv = chromium_command(browser, profile);
  argv.insert(argv.end(), {"--virtual-time-budget=20000", "--dump-dom",
                           "file://" + dir.at("page/index.html") + "?check"});
  const ProcessResult dom = run_process(argv, "");
  ASSERT_EQ(dom.exit_status, 0) << dom.err;
  const std::string start = "<pre id=\"page-check\" hidden=\"\" data-done=\"yes\">";
  const std::size_t at = dom.out.find(start);
  ASSERT_NE(at, std::string::npos) << "the page's own check did not end:\n" << dom.out;
  const std::size_t from = at + start.size();
  const nlohmann::json seen =
      nlohmann::json::parse(unescape_text(dom.out.substr(from, dom.out.find("</pre>", from) - from)));

  EXPECT_EQ(seen["images"].size(), 4u + 3u * 2);  // an animation: its first frame and moving
  for (const nlohmann::json& image : seen["images"]) {
    SCOPED_TRACE(image.dump());
    EXPECT_GT(image["width"].get<int>(), 0);
    EXPECT_EQ(image["width"], image["expect_width"]);
    EXPECT_EQ(image["height"], image["expect_height"]);
  }
  ASSERT_EQ(seen["sounds"].size(), 2u);
  for (const nlohmann::json& sound : seen["sounds"]) {
    SCOPED_TRACE(sound.dump());
    EXPECT_GT(sound["duration"].get<double>(), 0.4);
    EXPECT_NEAR(sound["duration"].get<double>(), sound["expect"].get<double>(), 0.01);
  }
  for (const char* count : {"found", "missing", "ambiguous", "undetermined", "mentioned",
                            "unused", "warnings"}) {
    EXPECT_EQ(seen["counts"][count], check["counts"][count]) << count;
  }
  const std::vector<std::string> names = seen["names"];
  EXPECT_THAT(names, ::testing::Contains(kHostileName));

  // A picture of the page for a reader to look at, kept with the build.
  const std::string artefacts = std::string(MEDREFS_BINARY_DIR) + "/test-artefacts";
  fs::create_directories(artefacts);
  TempDir shot_profile;
  std::vector<std::string> shot = chromium_command(browser, shot_profile);
  shot.insert(shot.end(), {"--window-size=1280,1800", "--virtual-time-budget=5000",
                           "--screenshot=" + artefacts + "/check-page.png",
                           "file://" + dir.at("page/index.html") + "?check"});
  const ProcessResult taken = run_process(shot, "");
  EXPECT_EQ(taken.exit_status, 0) << taken.err;
  EXPECT_GT(fs::file_size(artefacts + "/check-page.png"), 1000u);
}

}  // namespace
}  // namespace medrefs
