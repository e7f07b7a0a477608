// Writes the hostile files of the hostile-file benchmark (bench/hostile.sh) into a folder, at
// the sizes that once made the engine run for minutes or take gigabytes. Sparse files are
// made long with truncate, so they take no room on the disk.
//
//   medrefs-bench-hostile DIR
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/hostile_files.h"

namespace {

bool put(const std::string& path, const std::string& bytes, std::uint64_t size = 0) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return false;
  return size == 0 || truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: medrefs-bench-hostile DIR\n");
    return 2;
  }
  using namespace medrefs::testing;  // NOLINT(google-build-using-namespace)
  const std::string dir = std::string(argv[1]) + "/";
  constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
  const bool ok =
      put(dir + "chain4m.dta", shared_empty_fragment_chain(3000, 1100)) &&
      put(dir + "chain20m.dta", shared_empty_fragment_chain(3000, 4900)) &&
      put(dir + "tiny52m.dta", tiny_records_broken_index(3'200'000)) &&
      put(dir + "tinycount.dta", tiny_records_broken_index(3'200'000, 0x7FFFFFFF)) &&
      put(dir + "long100m.dta", long_variable_record(100'000'000)) &&
      put(dir + "shared20m.dta", shared_long_chain(3000, 20'000'000)) &&
      put(dir + "free40m.dta", interleaved_free_chain(80'000)) &&
      put(dir + "shuffled40m.dta", random_free_chain(10'239, 4096)) &&
      put(dir + "shuffled10m.dta", random_free_chain(79'366, 512)) &&
      put(dir + "sparse1t.dta", small_file(false), 1024 * kGiB) &&
      put(dir + "v6claim.dta", v6_claiming_pages(1u << 28), 1024 * kGiB) &&
      put(dir + "sparse10g.dta", small_file(true), 10 * kGiB) &&
      put(dir + "sparse100g.dta", small_file(true), 100 * kGiB);
  if (!ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
