// Writes media files with the tests' writers (tests/support/media_fixtures.cpp):
//
//   medrefs-bench-media production DIR PICTURES ANIMATIONS SOUNDS
//       DIR/PICS/P0000.PCX... (640 x 480), DIR/ANIM/A0000.FLC... (320 x 200, 100 frames),
//       DIR/SPEECH/S0000.VOC... (10 s), and DIR/listing.lst, a script that uses them all
//   medrefs-bench-media file PATH...
//       each PATH rewritten as a small file of the kind its extension says (.PCX, .PCC:
//       320 x 200; .FLI, .FLC: 80 x 50, 24 frames; .VOC: 1 s); other paths left alone
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/media_fixtures.h"

namespace {

// The result keeps its dot, and only the letters a to z change, so small_file can compare names in
// any case: "a.flc" and "A.FLC" both give ".FLC". A path without an extension gives an empty
// string, which matches no kind there.
std::string upper_extension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return extension;
}

// Pads the number with zeros to at least four digits: "P", 7 and ".PCX" give P0007.PCX. From 10000
// on the name grows by a digit rather than wrapping.
std::string numbered(const char* prefix, int n, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d%s", prefix, n, extension);
  return name;
}

// Stops at the first file that cannot be written and returns 1. The listing is gathered in memory
// and written last, so it appears only once every file it names has been written.
int production(const std::string& dir, int pictures, int animations, int sounds) {
  namespace fs = std::filesystem;
  // Folders that already exist are accepted; a failure here throws instead of returning 1.
  for (const char* folder : {"PICS", "ANIM", "SPEECH"}) fs::create_directories(dir + "/" + folder);
  std::string listing;
  for (int i = 0; i < pictures; ++i) {
    const std::string name = numbered("P", i, ".PCX");
    if (!medrefs::write_media(dir + "/PICS/" + name, medrefs::pcx_bytes(640, 480, i))) return 1;
    listing += "show \"" + name + "\" at 0 0\n";
  }
  for (int i = 0; i < animations; ++i) {
    const std::string name = numbered("A", i, ".FLC");
    if (!medrefs::write_media(dir + "/ANIM/" + name, medrefs::flic_bytes(320, 200, 100, i))) {
      return 1;
    }
    listing += "animate \"" + name + "\" loop 1\n";
  }
  for (int i = 0; i < sounds; ++i) {
    const std::string name = numbered("S", i, ".VOC");
    // The last argument runs from 0 to 7 and starts over, so sound 8 is made with the same
    // arguments as sound 0.
    if (!medrefs::write_media(dir + "/SPEECH/" + name, medrefs::voc_bytes(10, 11025, i % 8))) {
      return 1;
    }
    listing += "speak \"" + name + "\"\n";
  }
  std::FILE* file = std::fopen((dir + "/listing.lst").c_str(), "w");
  if (!file) return 1;
  std::fputs(listing.c_str(), file);
  // Closing writes out what is still buffered, so an error at that point also makes the status 1.
  return std::fclose(file) == 0 ? 0 : 1;
}

// Returns 0 for an extension it does not know, without touching the path, so main counts a skipped
// file as a success.
int small_file(const std::string& path, int seed) {
  const std::string extension = upper_extension(path);
  std::string bytes;
  if (extension == ".PCX" || extension == ".PCC") bytes = medrefs::pcx_bytes(320, 200, seed);
  else if (extension == ".FLI") bytes = medrefs::flic_bytes(80, 50, 24, seed, true);
  else if (extension == ".FLC") bytes = medrefs::flic_bytes(80, 50, 24, seed);
  else if (extension == ".VOC") bytes = medrefs::voc_bytes(1, 11025, seed);
  else return 0;
  return medrefs::write_media(path, bytes) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "production" && argc == 6) {
    // atoi gives 0 for text that is not a number, and a count of 0 or less writes no files of that
    // kind.
    return production(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (mode == "file") {
    // The argument's position serves as the seed, so the first path gets 2 and the next 3. A
    // failure ends the run, and the paths before it stay rewritten.
    for (int i = 2; i < argc; ++i) {
      if (small_file(argv[i], i) != 0) {
        std::fprintf(stderr, "medrefs-bench-media: cannot write %s\n", argv[i]);
        return 1;
      }
    }
    return 0;
  }
  std::fprintf(stderr, "usage: medrefs-bench-media production DIR PICTURES ANIMATIONS SOUNDS\n"
                       "       medrefs-bench-media file PATH...\n");
  return 2;
}
