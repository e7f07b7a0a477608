#include "app/terminal_clear.h"

#include <curses.h>
#include <term.h>

#include <cstring>

namespace medrefs {
namespace {

// tputs hands its bytes to a function of one int, with no room for where they go.
std::string* g_collected = nullptr;

int collect(int byte) {
  *g_collected += static_cast<char>(byte);
  return byte;
}

}  // namespace

std::string terminal_clear_sequence(const char* term, int fd) {
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return std::string();
  int found = 0;
  if (setupterm(term, fd, &found) != OK) return std::string();
  std::string sequence;
  char* capability = tigetstr("clear");
  // (char*)-1 says that "clear" is no string capability.
  if (capability != nullptr && capability != reinterpret_cast<char*>(-1)) {
    g_collected = &sequence;
    tputs(capability, 1, collect);
    g_collected = nullptr;
  }
  // Nothing else of terminfo is needed: the description goes at once.
  del_curterm(cur_term);
  return sequence;
}

}  // namespace medrefs
