// The fourteen commands of the worked script, in reading order, used by the tests of the
// analysis, of the lists and of a whole run.
#ifndef MEDREFS_TESTS_SUPPORT_WORKED_SCRIPT_H_
#define MEDREFS_TESTS_SUPPORT_WORKED_SCRIPT_H_

#include <string>
#include <vector>

namespace medrefs {

inline const std::vector<std::string> kWorkedScript = {
    "show \"pict1.pcx\" at 100 100",
    "display \"this is a test\" at 100 100 font \"cam50\" shadow 1 1",
    "calc picvar = \"picvar.pcx\"",
    "show picvar at 10 10",
    "animate \"myfli\" loop 2",
    "calc afli = \"varfli\"",
    "animate afli loop 1",
    "calc spvar = \"spvar\"",
    "speak \"first\" \"Second\" spvar",
    "speak spvar spvar",
    "show newpic at 0 0",
    "calc fontvar = \"cam50\"",
    "display \"this is a test\" at 5 5 font fontvar",
    "calc count = count + 1",
};

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_WORKED_SCRIPT_H_
