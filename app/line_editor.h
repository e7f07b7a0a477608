// Editing of the answer line typed at a terminal, one key byte at a time. It only decides; the
// console reads the keys and writes the echo.
#ifndef MEDREFS_APP_LINE_EDITOR_H_
#define MEDREFS_APP_LINE_EDITOR_H_

#include <cstddef>
#include <string>

namespace medrefs {

constexpr std::size_t kMaxLineLength = 255;

class LineEditor {
 public:
  enum class Outcome { kEditing, kDone, kBreak };

  // Takes one byte from the keyboard and appends to echo what the terminal must show for it.
  // Printable bytes (32 to 126, and 128 up) go into the line; Backspace (DEL or Ctrl-H) takes
  // the last character back; Ctrl-U takes back the whole line; Tab puts blanks up to the next
  // length that is a multiple of 8; Enter (CR or LF) ends the line (kDone); Ctrl-C gives
  // kBreak. A key that would make the line longer than 255 characters is refused with a beep
  // (BEL). The sequences that cursor and function keys send (ESC [ ... or ESC O x) are
  // ignored, like every other control byte.
  Outcome key(unsigned char byte, std::string& echo);

  const std::string& line() const { return line_; }

 private:
  enum class Escape { kNone, kStarted, kControlSequence, kSingleShift };
  void take_back_one(std::string& echo);
  bool in_escape(unsigned char byte);

  std::string line_;
  Escape escape_ = Escape::kNone;
};

}  // namespace medrefs

#endif  // MEDREFS_APP_LINE_EDITOR_H_
