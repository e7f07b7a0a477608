#include "page/preview.h"

#include <gtest/gtest.h>

#include <string>

#include "page/preview_jobs.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

unsigned big32(const std::string& bytes, std::size_t at) {
  unsigned value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
unsigned little32(const std::string& bytes, std::size_t at) {
  unsigned value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The width and height a PNG's header chunk gives; 0 x 0 when it is no PNG.
std::pair<unsigned, unsigned> png_size(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  return {big32(png, 16), big32(png, 20)};
}

// The frames of an animated PNG: what its control chunk counts, when every chunk from the
// header to IEND is whole and the frame controls are as many; else 0.
unsigned apng_frames(const std::string& png) {
  if (png_size(png).first == 0) return 0;
  unsigned counted = 0, controls = 0;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = big32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) return 0;
    if (type == "acTL" && length >= 8) counted = big32(png, at + 8);
    if (type == "fcTL") ++controls;
    if (type == "IEND") return at + 12 == png.size() && controls == counted ? counted : 0;
    at += 12 + length;
  }
  return 0;
}

struct MadeCase {
  const char* what;
  std::string bytes;
  PreviewKind kind;
  int width, height, thumb_width, thumb_height;
  unsigned moving_frames;  // animations: frames of the animated preview
  double seconds;          // sounds
};

TEST(Previewer, MakesWhatABrowserShowsOfEachKind) {
  const MadeCase cases[] = {
      {"small picture", pcx_bytes(40, 30, 1), PreviewKind::kPicture, 40, 30, 40, 30, 0, 0},
      {"wide picture", pcx_bytes(640, 480, 2), PreviewKind::kPicture, 640, 480, 320, 240, 0, 0},
      {"tall picture", pcx_bytes(100, 700, 3), PreviewKind::kPicture, 100, 700, 46, 320, 0, 0},
      {"FLC", flic_bytes(64, 40, 12, 1), PreviewKind::kAnimation, 64, 40, 64, 40, 12, 0},
      {"FLI", flic_bytes(320, 200, 5, 2, true), PreviewKind::kAnimation, 320, 200, 320, 200, 5, 0},
      // 300 frames of 50 ms: the preview stops at 200 frames, 10 s.
      {"long FLC", flic_bytes(16, 16, 300, 3), PreviewKind::kAnimation, 16, 16, 16, 16, 200, 0},
      // 30 frames a second for 20 s: the preview stops at 10 s.
      {"fast FLC", flic_bytes(8, 8, 600, 4, false, 33), PreviewKind::kAnimation, 8, 8, 8, 8,
       0, 0},
      {"sound", voc_bytes(1.5, 11025, 1), PreviewKind::kSound, 0, 0, 0, 0, 0, 1.5},
      {"short sound", voc_bytes(0.1, 8000, 2), PreviewKind::kSound, 0, 0, 0, 0, 0, 0.1},
  };
  for (const MadeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    TempDir dir;
    dir.write("in", c.bytes);
    const Preview p = make_preview(dir.at("in"), dir.path(), "p");
    EXPECT_EQ(p.kind, c.kind) << p.reason;
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.thumb_width, c.thumb_width);
    EXPECT_EQ(p.thumb_height, c.thumb_height);
    const auto thumb = std::pair<unsigned, unsigned>(c.thumb_width, c.thumb_height);
    if (c.kind == PreviewKind::kPicture) {
      EXPECT_EQ(png_size(dir.read(p.thumbnail)), thumb);
      const auto full = std::pair<unsigned, unsigned>(c.width, c.height);
      EXPECT_EQ(png_size(dir.read(p.full)), full);
      EXPECT_EQ(p.colours, 256u);
    } else if (c.kind == PreviewKind::kAnimation) {
      EXPECT_EQ(png_size(dir.read(p.thumbnail)), thumb);
      const std::string moving = dir.read(p.full);
      EXPECT_EQ(png_size(moving), thumb);
      if (c.moving_frames > 0) {
        EXPECT_EQ(apng_frames(moving), c.moving_frames);
      }
      EXPECT_GE(apng_frames(moving), 2u);
      EXPECT_LE(apng_frames(moving), static_cast<unsigned>(kMaxAnimationFrames));
    } else {
      const std::string wav = dir.read(p.sound);
      ASSERT_GE(wav.size(), 44u);
      EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
      const double rate = little32(wav, 24), bytes_per_second = little32(wav, 28);
      EXPECT_GT(rate, 0);
      EXPECT_NEAR(p.seconds, c.seconds, 0.01);
      EXPECT_EQ(p.note, "");
      EXPECT_NEAR(static_cast<double>(wav.size() - 44) / bytes_per_second, c.seconds, 0.02);
    }
  }
}

// A 200-frame animation at 20 ms a frame lasts 4 s; at 33 ms, 10 s hold 301 frames, so the
// preview of the fast one stops on the frame count or the seconds, whichever comes first.
TEST(Previewer, AnAnimatedPreviewEndsAtTenSeconds) {
  TempDir dir;
  dir.write("slow", flic_bytes(8, 8, 40, 1, false, 500));  // 20 s
  const Preview p = make_preview(dir.at("slow"), dir.path(), "p");
  ASSERT_EQ(p.kind, PreviewKind::kAnimation) << p.reason;
  EXPECT_EQ(p.frames, 40u);
  EXPECT_EQ(apng_frames(dir.read(p.full)), 21u);  // 0 s to 10 s, both ends
}

struct HostileCase {
  const char* what;
  std::string bytes;
  const char* reason;  // a part of the reason the card gives; empty: any
};

std::string with32(std::string bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string huge_pcx() {
  std::string bytes = pcx_bytes(8, 8, 1);
  bytes[8] = bytes[10] = static_cast<char>(0xfe);  // xmax, ymax 65534: 65535 x 65535
  bytes[9] = bytes[11] = static_cast<char>(0xff);
  return bytes;
}

std::string short_pcx() {
  std::string bytes = pcx_bytes(8, 8, 1);
  bytes[8] = bytes[10] = static_cast<char>(0x3f);  // xmax, ymax 7999: 8000 x 8000
  bytes[9] = bytes[11] = static_cast<char>(0x1f);
  return bytes;
}

std::string lying_flic() {
  std::string bytes = flic_bytes(32, 32, 3, 1);
  bytes[6] = bytes[7] = static_cast<char>(0xff);          // 65535 frames
  return with32(bytes, 128, 0xfffffff0u);                   // the first frame 4 GB long
}

std::string lying_voc() {
  std::string bytes = voc_bytes(0.5, 8000, 1);
  // The first block: its type at 26, its length in three bytes behind it.
  bytes[27] = bytes[28] = bytes[29] = static_cast<char>(0xff);
  return bytes;
}

TEST(Previewer, AHostileFileEndsWithinItsLimitsWithAReason) {
  const HostileCase cases[] = {
      {"PCX of 65535 x 65535", huge_pcx(), "65535 x 65535"},
      {"PCX of 8000 x 8000 in 200 bytes", short_pcx(), "too short for a picture of 8000 x 8000"},
      {"FLIC of 4 GB frames", lying_flic(), "the first frame claims 4294967280 bytes"},
      {"FLIC cut in its first frame", flic_bytes(32, 32, 3, 1).substr(0, 400),
       "the first frame runs past the end of the file"},
      {"VOC block past the end", lying_voc(),
       "a block at byte 26 claims 16777215 bytes, past the end of the file"},
      {"not media", "just some text, nothing a previewer reads\n", "not a format"},
      {"empty", "", "not a format"},
      {"PCX header only", huge_pcx().substr(0, 128), ""},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in", c.bytes);
    PreviewJobOptions options;
    options.folder = dir.path();
    const std::vector<Preview> previews = make_previews({dir.at("in")}, options);
    ASSERT_EQ(previews.size(), 1u);
    const Preview& p = previews.front();
    EXPECT_EQ(p.size, c.bytes.size());
    if (p.kind == PreviewKind::kNone) {
      EXPECT_FALSE(p.reason.empty());
      EXPECT_NE(p.reason.find(c.reason), std::string::npos) << p.reason;
    } else {
      // Previewed as far as the file goes, and the card says what is wrong with it.
      EXPECT_NE(p.note.find(c.reason), std::string::npos) << p.note;
      EXPECT_NE(std::string(c.reason), "") << "previewed: " << preview_kind_name(p.kind);
      // What was made of it holds no more than the file's bytes can give.
      EXPECT_LE(p.seconds, static_cast<double>(c.bytes.size()) / 8000 + 1);
    }
  }
}

// Every cut and every flipped byte of a valid file gives a preview or a reason, never a crash
// (the sanitizer build runs this too).
TEST(Previewer, DamagedFilesGiveAPreviewOrAReason) {
  const std::string files[] = {pcx_bytes(24, 16, 1), flic_bytes(24, 16, 3, 2),
                               voc_bytes(0.05, 8000, 3)};
  TempDir dir;
  for (const std::string& file : files) {
    for (std::size_t cut = 0; cut < file.size(); cut += 1 + file.size() / 40) {
      dir.write("in", file.substr(0, cut));
      const Preview p = make_preview(dir.at("in"), dir.path(), "p");
      EXPECT_TRUE(p.kind != PreviewKind::kNone || !p.reason.empty()) << "cut at " << cut;
    }
    for (std::size_t at = 0; at < std::min<std::size_t>(file.size(), 160); at += 3) {
      std::string flipped = file;
      flipped[at] = static_cast<char>(~flipped[at]);
      dir.write("in", flipped);
      const Preview p = make_preview(dir.at("in"), dir.path(), "p");
      EXPECT_TRUE(p.kind != PreviewKind::kNone || !p.reason.empty()) << "flipped at " << at;
    }
  }
}

}  // namespace
}  // namespace medrefs
