#include "app/line_editor.h"

namespace medrefs {
namespace {

constexpr unsigned char kCtrlC = 0x03;
constexpr unsigned char kCtrlH = 0x08;
constexpr unsigned char kTab = 0x09;
constexpr unsigned char kLineFeed = 0x0a;
constexpr unsigned char kReturn = 0x0d;
constexpr unsigned char kCtrlU = 0x15;
constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kDelete = 0x7f;
constexpr char kBeep = '\a';
constexpr std::size_t kTabWidth = 8;

// The bytes after a lead byte of UTF-8 are one character on the screen with it.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

bool LineEditor::in_escape(unsigned char byte) {
  switch (escape_) {
    case Escape::kNone:
      if (byte != kEscape) return false;
      escape_ = Escape::kStarted;
      return true;
    case Escape::kStarted:
      if (byte == '[') {
        escape_ = Escape::kControlSequence;
        return true;
      }
      if (byte == 'O') {
        escape_ = Escape::kSingleShift;
        return true;
      }
      // A lone Escape is dropped and the key after it counts as typed.
      escape_ = Escape::kNone;
      return false;
    case Escape::kControlSequence:
      // Parameter and intermediate bytes go on; a byte from @ to ~ ends the sequence.
      // A control byte cuts a broken sequence short and counts as typed.
      if (byte < 0x20 || byte > 0x7e) {
        escape_ = Escape::kNone;
        return false;
      }
      if (byte >= 0x40) escape_ = Escape::kNone;
      return true;
    case Escape::kSingleShift:
      escape_ = Escape::kNone;
      return true;
  }
  return false;
}

void LineEditor::take_back_one(std::string& echo) {
  if (line_.empty()) return;
  while (line_.size() > 1 && is_continuation(line_.back())) line_.pop_back();
  line_.pop_back();
  echo += "\b \b";
}

LineEditor::Outcome LineEditor::key(unsigned char byte, std::string& echo) {
  if (in_escape(byte)) return Outcome::kEditing;
  switch (byte) {
    case kReturn:
    case kLineFeed:
      echo += '\n';
      return Outcome::kDone;
    case kCtrlC:
      return Outcome::kBreak;
    case kDelete:
    case kCtrlH:
      take_back_one(echo);
      return Outcome::kEditing;
    case kCtrlU:
      while (!line_.empty()) take_back_one(echo);
      return Outcome::kEditing;
    case kTab: {
      const std::size_t blanks = kTabWidth - line_.size() % kTabWidth;
      if (line_.size() + blanks > kMaxLineLength) {
        echo += kBeep;
      } else {
        line_.append(blanks, ' ');
        echo.append(blanks, ' ');
      }
      return Outcome::kEditing;
    }
    default:
      break;
  }
  if (byte < 0x20) return Outcome::kEditing;
  if (line_.size() >= kMaxLineLength) {
    echo += kBeep;
    return Outcome::kEditing;
  }
  line_ += static_cast<char>(byte);
  echo += static_cast<char>(byte);
  return Outcome::kEditing;
}

}  // namespace medrefs
