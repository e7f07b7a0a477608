// medrefs-db: looks into data base files of the DOS record manager and makes script data bases.
#include <getopt.h>

#include <iostream>
#include <new>
#include <string>

#include "dbtool/db_tool.h"
#include "dbtool/make_database.h"

#ifndef MEDREFS_VERSION
#define MEDREFS_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: medrefs-db stat FILE | dump [--owner NAME] FILE | list [--owner NAME] FILE |"
    " make LISTING OUT | --version";

// dump and list: --owner NAME anywhere after the command word, then the file. False when they
// are not so.
bool parse_owner_command(int argc, char** argv, std::string& owner, std::string& file) {
  static const option kOptions[] = {{"owner", required_argument, nullptr, 'o'},
                                    {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 1;
  int c = 0;
  while ((c = getopt_long(argc - 1, argv + 1, "", kOptions, nullptr)) != -1) {
    if (c != 'o') return false;
    owner = optarg;
  }
  if (optind + 1 != argc - 1) return false;
  file = argv[1 + optind];
  return true;
}

// file: set to the file the command reads as soon as it is known, for a message about it.
int run_command(int argc, char** argv, std::string& file) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc == 2 && command == "--version") {
    std::cout << "medrefs-db " << MEDREFS_VERSION << "\n";
    return 0;
  }
  int status = 1;
  std::string owner;
  if (argc > 2 && (command == "stat" || command == "make")) file = argv[2];
  if (argc == 3 && command == "stat") {
    status = medrefs::run_stat_command(argv[2], std::cout, std::cerr);
  } else if ((command == "dump" || command == "list") && parse_owner_command(argc, argv, owner, file)) {
    status = command == "dump"
                 ? medrefs::run_dump_command_with_owner(file, owner, std::cout, std::cerr)
                 : medrefs::run_list_command_with_owner(file, owner, std::cout, std::cerr);
  } else if (argc == 4 && command == "make") {
    status = medrefs::run_make_command(argv[2], argv[3], std::cerr);
  } else {
    std::cerr << kUsage << "\n";
    return 1;
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "medrefs-db: cannot write the standard output\n";
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory runs out on a file too big for the machine: a message, not an abort.
  // The file is named from what was parsed, never from the arguments as they come: one of them
  // may be an owner name, which is never written.
  std::string file;
  try {
    return run_command(argc, argv, file);
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "medrefs-db: " << file << (file.empty() ? "" : ": ") << "out of memory\n";
    return 1;
  }
}
