// medrefs-bench-listing SCRIPT COUNT: writes COUNT lines of the typical or the worst-case script
// to standard output, one command per line, for `medrefs-db make`.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/script_corpus.h"

int main(int argc, char** argv) {
  const std::string_view script = argc == 3 ? argv[1] : "";
  char* end = nullptr;
  const unsigned long long count = argc == 3 ? std::strtoull(argv[2], &end, 10) : 0;
  const bool typical = script == "typical";
  if ((!typical && script != "worst") || end == argv[2] || *end != '\0') {
    std::fprintf(stderr, "usage: medrefs-bench-listing typical|worst COUNT\n");
    return 2;
  }
  for (unsigned long long i = 0; i < count; ++i) {
    std::string line = typical ? medrefs::bench::typical_line(i) : medrefs::bench::worst_case_line(i);
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) break;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "medrefs-bench-listing: cannot write: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
