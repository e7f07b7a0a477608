// The bytes that clear a terminal's screen, as the terminfo data base gives them.
#ifndef MEDREFS_APP_TERMINAL_CLEAR_H_
#define MEDREFS_APP_TERMINAL_CLEAR_H_

#include <string>

namespace medrefs {

// The terminal type term's own sequence to clear the screen and put the cursor in its top-left
// corner (terminfo's "clear", with any padding it asks for), for the terminal on fd. Empty,
// so that nothing is sent, when term is null, empty or "dumb", when the terminfo data base does
// not know it, or when it has no such sequence.
std::string terminal_clear_sequence(const char* term, int fd);

}  // namespace medrefs

#endif  // MEDREFS_APP_TERMINAL_CLEAR_H_
