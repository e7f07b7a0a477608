// libFuzzer target: any bytes as a media file for the previewer (a PCX, FLIC or VOC file, or
// none of them). It must give a preview or a reason, never crash, hang or take more memory than
// scripts/check-fuzz.sh allows.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "page/preview.h"

namespace {

// A plain array, not a string: it outlives every handler run at exit.
char kFolder[] = "/tmp/medrefs-preview-fuzz-XXXXXX";

const char* folder() {
  static const bool made = [] {
    if (!mkdtemp(kFolder)) std::abort();
    std::atexit([] { std::filesystem::remove_all(kFolder); });
    return true;
  }();
  return made ? kFolder : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = std::string(folder()) + "/in";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const medrefs::Preview preview = medrefs::make_preview(path, folder(), "out");
  if (preview.kind == medrefs::PreviewKind::kNone && preview.reason.empty()) __builtin_trap();
  return 0;
}
