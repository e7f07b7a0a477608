// medrefs-db: looks into data base files of the DOS record manager and makes script data bases.
#include <getopt.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "dbtool/db_tool.h"
#include "dbtool/guarded_run.h"
#include "dbtool/make_database.h"
#include "dbtool/wording.h"

#ifndef MEDREFS_VERSION
#define MEDREFS_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: medrefs-db COMMAND ARGUMENTS\n"
    "  medrefs-db stat FILE                   the header; what medrefs gets of it\n"
    "  medrefs-db dump [--owner NAME] FILE    every record, in hexadecimal\n"
    "  medrefs-db list [--owner NAME] FILE    the command text of every record\n"
    "  medrefs-db make [--force] LISTING OUT  a script data base from a listing\n"
    "    --layout key|local|random            in line order, near it, or anywhere\n"
    "    --seed N                             the order of the random layout\n"
    "    --max-lines N                        refuse a listing of more lines\n"
    "  medrefs-db --help | -h                 this text\n"
    "  medrefs-db --version                   the version\n"
    "The manual page tells more: man medrefs-db\n";

int usage(std::ostream& stream, int status) {
  stream << kUsage;
  return status;
}

// An option that getopt_long did not take; it has said nothing itself (opterr is 0).
int unknown_option(char** argv) {
  std::cerr << "medrefs-db: unknown option " << medrefs::escaped(argv[optind - 1]) << "\n";
  return usage(std::cerr, 1);
}

// Empty when the command has the words it takes; else what is missing or too much.
std::string argument_count_message(const std::string& command, int arguments) {
  const bool make = command == "make";
  const int wanted = make ? 2 : 1;
  if (arguments == wanted) return "";
  const char* what = make ? "a listing and an output file" : "a file";
  return command + (arguments < wanted ? " needs " : " takes only ") + what;
}

// file: the file the command works on, once it is known, for a message of exhausted memory.
int run_command(int argc, char** argv, std::string& file) {
  opterr = 0;
  static const option kProgramOptions[] = {{"help", no_argument, nullptr, 'h'},
                                           {"version", no_argument, nullptr, 'V'},
                                           {nullptr, 0, nullptr, 0}};
  // "+": the options of the program stop at the command; the command's own follow it.
  for (int c; (c = getopt_long(argc, argv, "+h", kProgramOptions, nullptr)) != -1;) {
    if (c == 'h') return usage(std::cout, 0);
    if (c == 'V') {
      if (argc != 2) return usage(std::cerr, 1);
      std::cout << "medrefs-db " << MEDREFS_VERSION << "\n";
      return std::cout.flush() ? 0 : 1;
    }
    return unknown_option(argv);
  }
  if (optind >= argc) return usage(std::cerr, 1);

  const std::string command = argv[optind];
  if (command != "stat" && command != "dump" && command != "list" && command != "make") {
    std::cerr << "medrefs-db: unknown command " << medrefs::escaped(command)
              << "; the commands are stat, dump, list, make\n";
    return usage(std::cerr, 1);
  }
  char** const words = argv + optind;  // words[0] is the command
  const int word_count = argc - optind;
  static const option kCommandOptions[] = {{"help", no_argument, nullptr, 'h'},
                                           {"force", no_argument, nullptr, 'f'},
                                           {"owner", required_argument, nullptr, 'o'},
                                           {"layout", required_argument, nullptr, 'l'},
                                           {"seed", required_argument, nullptr, 's'},
                                           {"max-lines", required_argument, nullptr, 'm'},
                                           {nullptr, 0, nullptr, 0}};
  bool force = false;
  medrefs::MakeOptions make;
  bool seeded = false;
  std::string owner;
  optind = 0;  // getopt_long starts afresh on the command's words
  for (int c; (c = getopt_long(word_count, words, "hf", kCommandOptions, nullptr)) != -1;) {
    if (c == 'h') return usage(std::cout, 0);
    if (c == 'f' && command == "make") {
      force = true;
      continue;
    }
    if (c == 'm' && command == "make") {
      std::uint64_t lines = 0;
      if (medrefs::parse_seed(optarg, lines) && lines > 0 && lines <= SIZE_MAX) {
        make.max_lines = static_cast<std::size_t>(lines);
        continue;
      }
      std::cerr << "medrefs-db: make: --max-lines is a number from 1 up, not "
                << medrefs::escaped(optarg) << "\n";
      return usage(std::cerr, 1);
    }
    if ((c == 'l' || c == 's') && command == "make") {
      if (c == 'l' ? medrefs::parse_layout(optarg, make.layout) : medrefs::parse_seed(optarg, make.seed)) {
        seeded = seeded || c == 's';
        continue;
      }
      std::cerr << "medrefs-db: make: " << (c == 'l' ? "--layout is key, local or random, not "
                                                     : "--seed is a number from 0 to 18446744073709551615, not ")
                << medrefs::escaped(optarg) << "\n";
      return usage(std::cerr, 1);
    }
    if (c == 'l' || c == 's' || c == 'm') {
      std::cerr << "medrefs-db: " << command << " takes no "
                << (c == 'l' ? "--layout" : c == 's' ? "--seed" : "--max-lines") << "\n";
      return usage(std::cerr, 1);
    }
    if (c == 'o') {
      // The message names the option, never its value: that is an owner name.
      if (command == "dump" || command == "list") {
        owner = optarg;
        continue;
      }
      std::cerr << "medrefs-db: " << command << " takes no --owner\n";
      return usage(std::cerr, 1);
    }
    return unknown_option(words);
  }
  const int arguments = word_count - optind;
  char** const argument = words + optind;
  if (const std::string wrong = argument_count_message(command, arguments); !wrong.empty()) {
    std::cerr << "medrefs-db: " << wrong << "\n";
    return usage(std::cerr, 1);
  }
  file = argument[0];

  int status = 1;
  if (command == "stat") {
    status = medrefs::run_stat_command(argument[0], std::cout, std::cerr);
  } else if (command == "dump") {
    status = medrefs::run_dump_command_with_owner(argument[0], owner, std::cout, std::cerr);
  } else if (command == "list") {
    status = medrefs::run_list_command_with_owner(argument[0], owner, std::cout, std::cerr);
  } else {
    if (seeded && make.layout != medrefs::ScriptLayout::kRandom) {
      std::cerr << "medrefs-db: make: --seed is for --layout random\n";
      return usage(std::cerr, 1);
    }
    status = medrefs::run_make_command(argument[0], argument[1], std::cerr, force, make);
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
  return medrefs::run_guarded([&] { return run_command(argc, argv, file); }, file, std::cout,
                              std::cerr);
}
