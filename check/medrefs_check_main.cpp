// medrefs-check: which media files a production has, lacks and never uses, and gathering them.
#include <unistd.h>

#include <iostream>

#include "check/check_options.h"
#include "check/run_check.h"

int main(int argc, char** argv) {
  medrefs::CheckOptions options;
  const int status = medrefs::parse_check_options(argc, argv, options, std::cout, std::cerr);
  if (status >= 0) return status;
  return medrefs::run_check(options, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
