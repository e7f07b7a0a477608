#include "bench/script_corpus.h"

#include <array>
#include <cstdio>

namespace medrefs::bench {

namespace {

// One scene of a production. '#' stands for the scene's tag: the names of files come back every
// 64 scenes, as a production reuses its pictures, while the variable names are the same in every
// scene, as scripts reuse theirs. About a quarter of the commands name no file at all.
constexpr std::array<std::string_view, 40> kScene{{
    "calc title = \"scene#_title.pcx\"",
    "calc music = \"theme#\"",
    "clear screen",
    "show title at 0 0",
    "font \"cam24\"",
    "display \"The Harbour at Dawn\" at 40 10 font \"cam50\" shadow 1 1",
    "speak \"intro#\" \"welcome#_narration\"",
    "wait 20",
    "calc background = \"scene#_panorama.pcx\"",
    "show background at 0 0",
    "animate \"seagulls#\" loop 3",
    "calc boat = \"boat#_leaving\"",
    "animate boat loop 1",
    "blink \"lamp#_overlay.pcc\" 5",
    "fade out 10",
    "calc narrator = \"narration#_part_two\"",
    "speak narrator \"boat_horn\" narrator",
    "calc caption = \"cam18\"",
    "display \"Fishermen return at noon\" at 20 180 font caption",
    "show \"scene#_stalls.pcx\" at 0 0",
    "wait 5",
    "show \"scene#_crowd.pcx\" at 0 0",
    "show \"scene#_lanterns.pcx\" at 0 0",
    "calc count = count + 1",
    "if count > 3 goto ending",
    "calc storm = \"scene#_storm.pcx\"",
    "show storm at 0 0",
    "animate \"lightning#\" loop 2",
    "speak \"thunder#\" \"rain#_on_roof\"",
    "blink warning 3",
    "music \"theme#.mid\"",
    "font \"cam12\"",
    "display \"The End\" at 100 90 font \"cam50\"",
    "calc credits = \"scene#_credits.pcx\"",
    "show credits at 0 0",
    "speak \"outro#\"",
    "label ending",
    "show missing_picture at 0 0",
    "wait 30",
    "clear screen",
}};

constexpr std::size_t kScenesBeforeRepeat = 64;

constexpr std::size_t kWorstVariables = 999;
constexpr std::size_t kWorstAnimations = 999;
constexpr std::size_t kWorstFonts = 199;
constexpr std::size_t kWorstSpeech = 999;

// Every name of the worst case has the same length, so each comparison of a search reads
// the name to its end.
std::string numbered(std::string_view stem, std::size_t n, std::string_view tail = "") {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03zu", n);
  std::string out(stem);
  out += digits;
  out += tail;
  return out;
}

std::string quoted(std::string_view word, std::string_view name, std::string_view tail = "") {
  std::string out(word);
  out += " \"";
  out += name;
  out += '"';
  out += tail;
  return out;
}

// The commands repeated once the tables are full: each resolves the variable of row 999, and
// each name it hands on meets a full list (found in its last slot, or searched for and dropped).
std::string worst_case_repeated(std::size_t index) {
  const std::string v = worst_case_last_variable();
  switch (index % 7) {
    case 0:
      return "show " + v + " at 0 0";
    case 1:
      return "animate " + v + " loop 1";
    case 2:
      return "font " + v;
    case 3:
      return "display \"Worst case\" at 0 0 font " + v;
    case 4:
      return "speak " + v + " " + v + " " + v;
    case 5:
      return "blink " + v + " 5";
    default:
      return "calc " + v + " = \"" + numbered("worst_picture_", kWorstVariables, ".pcx") + "\"";
  }
}

}  // namespace

std::string typical_line(std::size_t index) {
  const std::size_t scene = index / kScene.size();
  char tag[8];
  std::snprintf(tag, sizeof tag, "%02zu", scene % kScenesBeforeRepeat);
  std::string out;
  for (char c : kScene[index % kScene.size()]) {
    if (c == '#') {
      out += tag;
    } else {
      out += c;
    }
  }
  return out;
}

std::size_t worst_case_setup_lines() {
  return kWorstVariables + kWorstAnimations + kWorstFonts + kWorstSpeech;
}

std::string worst_case_last_variable() { return numbered("worst_variable_", kWorstVariables); }

std::string worst_case_line(std::size_t index) {
  if (index < kWorstVariables) {
    const std::size_t n = index + 1;
    return "calc " + numbered("worst_variable_", n) + " = \"" +
           numbered("worst_picture_", n, ".pcx") + "\"";
  }
  index -= kWorstVariables;
  if (index < kWorstAnimations) {
    return quoted("animate", numbered("worst_animation_", index + 1), " loop 1");
  }
  index -= kWorstAnimations;
  if (index < kWorstFonts) return quoted("font", numbered("worst_font_", index + 1));
  index -= kWorstFonts;
  if (index < kWorstSpeech) return quoted("speak", numbered("worst_speech_", index + 1));
  return worst_case_repeated(index - kWorstSpeech);
}

std::string distinct_line(std::size_t index) {
  const std::string n = std::to_string(index + 1);
  switch (index % 4) {
    case 0: return quoted("show", "scene_picture_" + n + ".pcx", " at 0 0");
    case 1: return quoted("animate", "scene_animation_" + n, " loop 1");
    case 2: return quoted("font", "scene_font_" + n);
    default: break;
  }
  return quoted("speak", "scene_speech_" + n);
}

std::string command_text(std::string_view line) {
  std::string text(line.substr(0, kCommandLength));
  text.resize(kCommandLength, ' ');
  return text;
}

std::vector<std::string> typical_commands(std::size_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(command_text(typical_line(i)));
  return out;
}

std::vector<std::string> worst_case_commands(std::size_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(command_text(worst_case_line(i)));
  return out;
}

}  // namespace medrefs::bench
