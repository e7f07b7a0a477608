// Writes the previewer fuzz target's first corpus into the folder given: small PCX, FLIC (both
// layouts) and VOC files from the tests' writers.
#include <cstdio>
#include <string>

#include "tests/support/media_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: preview_corpus DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = medrefs::write_media(dir + "/picture.pcx", medrefs::pcx_bytes(24, 16, 1)) &&
                  medrefs::write_media(dir + "/moving.flc", medrefs::flic_bytes(16, 8, 3, 1)) &&
                  medrefs::write_media(dir + "/moving.fli",
                                       medrefs::flic_bytes(16, 8, 2, 2, true)) &&
                  medrefs::write_media(dir + "/sound.voc", medrefs::voc_bytes(0.05, 8000, 1));
  return ok ? 0 : 1;
}
