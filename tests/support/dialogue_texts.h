// The console's fixed blocks of lines as a run shows them, each line ended by LF.
#ifndef MEDREFS_TESTS_SUPPORT_DIALOGUE_TEXTS_H_
#define MEDREFS_TESTS_SUPPORT_DIALOGUE_TEXTS_H_

#include <string>

namespace medrefs {

inline const std::string kHelpLines =
    "This program scans an Orvane data base and reports\n"
    "the pictures, animations, fonts and speech files used.\n"
    "Usage - medrefs <database> <outfile>\n"
    "or simply type medrefs to be prompted.\n"
    "Press return now to end, or type a data base name\n"
    "and press return.\n"
    "\n";

inline const std::string kOutputLines =
    "To output to the printer type LPT1:\n"
    "To use the screen, just press return.\n"
    "To use a file, enter it's name and press return.\n"
    "\n";

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_DIALOGUE_TEXTS_H_
