/*
 * Turns the command line of medrefs-check into a CheckOptions and decides whether the program goes
 * on. The options are declared to CLI11 bound to the fields they fill, so parsing writes straight
 * into the caller's struct. What CLI11 does not check comes afterwards: the --ext texts, which
 * add_extensions splits into the limits of each kind, and empty values for --gather and --html.
 * Help and version go to one stream and errors to the other.
 */
#include "check/check_options.h"

#include <CLI/CLI.hpp>

#include "check/dos_text.h"
#include "check/references.h"
#include "script/text.h"

#ifndef MEDREFS_VERSION
// Stands in when the build does not define a version.
#define MEDREFS_VERSION "unknown"
#endif

namespace medrefs {
namespace {

constexpr const char* kDescription =
    "Checks the media files of a production against its script data base: which the scripts\n"
    "use and are there, which are missing, ambiguous or undetermined, and which files no\n"
    "script uses. Exit status: 0 all found; 1 something missing, ambiguous or undetermined;\n"
    "2 a usage error, a data base that cannot be read, or a failed copy.";

// "animations=.fli,.flc" into the limits of its kind; an error text, or empty.
std::string add_extensions(const std::string& argument, ExtensionLimits& limits) {
  // Only the first equals sign splits the argument; the rest belongs to the list of extensions.
  const std::size_t equals = argument.find('=');
  if (equals == std::string::npos) return "--ext " + argument + ": expected KIND=.EXT[,.EXT...]";
  const std::string kind = argument.substr(0, equals);
  // The size of kKinds means that no kind matched. Otherwise index is the kind's place in kKinds,
  // and limits is read by that same place, so the two must keep one order.
  std::size_t index = std::size(kKinds);
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    if (kind_name(kKinds[i]) == kind) index = i;
  }
  if (index == std::size(kKinds)) {
    return "--ext " + argument + ": the kind is one of pictures, animations, fonts, speech";
  }
  std::string list = argument.substr(equals + 1);
  std::size_t start = 0;
  // The test is <= so that an empty last piece is still seen: ".fli," has size 5, start becomes 5
  // after the comma, and the empty piece is refused. For ".fli,.flc", of size 9, start ends at 10
  // and the loop stops.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string extension = list.substr(start, comma - start);
    // Refuses "fli", a lone "." and ".tar.gz"; the characters after the dot are not checked
    // further.
    if (extension.size() < 2 || extension[0] != '.' ||
        extension.find('.', 1) != std::string::npos) {
      return "--ext " + argument + ": each extension is a dot and letters, like .fli";
    }
    // Extensions are appended, so several --ext for one kind add up. Those before a bad piece stay
    // in limits even though an error is returned.
    limits[index].push_back(lower_case(extension));
    start = comma + 1;
  }
  return "";
}

}  // namespace

// Returns -1 when the caller should go on, or else the exit status: 0 after help or version, 2
// after a usage error. After a 2, options may be partly filled.
int parse_check_options(int argc, const char* const* argv, CheckOptions& options,
                        std::ostream& out, std::ostream& err) {
  CLI::App app{kDescription, "medrefs-check"};
  std::vector<std::string> extensions;
  // Each --media takes exactly one value. Without that limit a list option would also swallow the
  // words after it, and "--media disc1 game.dta" would leave no DATABASE.
  app.add_option("--media", options.media,
                 "a folder of the production's media files, searched with its subfolders "
                 "(repeatable; default: the production's folder, or the folder holding the "
                 "data base)")
      ->type_name("DIR")
      ->allow_extra_args(false);
  app.add_option("--ext", extensions,
                 "for a name without an extension, try only these extensions for the kind "
                 "(pictures, animations, fonts, speech)")
      ->type_name("KIND=.EXT[,.EXT...]")
      ->allow_extra_args(false);
  app.add_flag("--where", options.where, "list the records that refer to each name");
  app.add_flag("--json", options.json, "write one JSON document instead of the text");
  app.add_option("--owner", options.owner, "the owner name the data base needs to be read")
      ->type_name("NAME");
  // The pointer is kept so that --force and --with-unused can require this option, and so that its
  // count can be checked after parsing.
  CLI::Option* gather =
      app.add_option("--gather", options.gather,
                     "copy the data base, every file found, every candidate, near and "
                     "mentioned file into DEST, a folder or an archive (.tar, .tar.gz, .tgz, "
                     ".zip), with SHA256SUMS, MISSING.txt and MANIFEST.tsv")
          ->type_name("DEST");
  app.add_flag("--force", options.force, "let --gather replace files that are there")
      ->needs(gather);
  app.add_flag("--with-unused", options.with_unused,
               "let --gather copy every file of the media folders, the unused ones too")
      ->needs(gather);
  app.add_option("--database", options.databases,
                 "check this data base of the production folder (repeatable; default: every "
                 "file below the folder whose name ends in .dta)")
      ->type_name("FILE")
      ->allow_extra_args(false);
  CLI::Option* html =
      app.add_option("--html", options.html,
                     "write the check as a page with previews of the files: DIR/index.html, "
                     "opened from disk in a browser; with --gather, DIR is a folder inside the "
                     "gathering (. for its top)")
          ->type_name("DIR");
  // A name without dashes makes this a positional argument.
  app.add_option("DATABASE", options.database, "the data base file (DOS names: .dta may be left "
                 "out, letters in any case, \\ as separator), or a production's folder: every "
                 ".dta file below it")->required();
  app.set_version_flag("--version", std::string("medrefs-check ") + MEDREFS_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Help and version arrive as exceptions derived from ParseError, so their handlers must come
    // before the general one, or both would be reported as errors.
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    out << "medrefs-check " << MEDREFS_VERSION << '\n';
    return 0;
  } catch (const CLI::ParseError& e) {
    // The message may quote an argument: no control byte of it reaches the terminal.
    err << "medrefs-check: " << escape_unprintable(e.what()) << "\n"
        << "Run with --help for more information.\n";
    return 2;
  }
  for (const std::string& argument : extensions) {
    // The error text quotes the argument, so it is escaped before printing, like the parser's own
    // messages.
    const std::string error = add_extensions(argument, options.extensions);
    if (!error.empty()) {
      err << "medrefs-check: " << escape_unprintable(error) << '\n';
      return 2;
    }
  }
  // An empty destination looks the same as no --gather in the field alone; the count tells that
  // the option was given.
  if (options.gather.empty() && gather->count() > 0) {
    err << "medrefs-check: --gather needs a destination\n";
    return 2;
  }
  if (options.html.empty() && html->count() > 0) {
    err << "medrefs-check: --html needs a folder\n";
    return 2;
  }
  return -1;
}

}  // namespace medrefs
