// What a page of a production shows: its data bases and media folders, per kind a card for each
// name the scripts use, the files no script uses or that are only mentioned, the warnings, and
// every data base's records. Plain values, filled by whoever checked the production.
#ifndef MEDREFS_PAGE_PAGE_MODEL_H_
#define MEDREFS_PAGE_PAGE_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace medrefs {

enum class CardStatus { kFound, kMissing, kAmbiguous, kUndetermined };

// A file on disk. Texts are UTF-8, as they are to be shown (escaping for HTML is the page's).
struct PageFile {
  std::string path;      // as shown to the user
  std::string source;    // where to read it from; the key of its preview
  std::string link;      // the page's relative link to the file itself; empty: none
  std::uint64_t size = 0;
  std::string identity;  // which file it is ("device:inode"): two paths, one file
};

struct PageRecord {
  std::size_t database = 0;   // index into PageModel::databases
  std::uint32_t number = 0;   // from 1, in key-0 order
};

struct PageCard {
  std::string kind;             // "pictures", "animations", "fonts", "speech"
  std::string name;             // as the script writes it
  CardStatus status = CardStatus::kMissing;
  std::vector<PageFile> files;  // the file found, or every candidate of an ambiguous name
  std::vector<PageFile> near;   // files whose names come close to it
  std::vector<PageRecord> records;
  std::vector<std::string> unset;  // words of an undetermined name no assignment sets
};

struct PageMentioned {
  PageFile file;
  std::vector<PageRecord> records;
  std::string reason;  // why it counts as mentioned
};

struct PageWarning {
  std::size_t database = 0;
  std::uint32_t record = 0;
  std::string kind;
  std::string text;
};

struct PageDatabaseRecord {
  std::uint32_t number = 0;
  std::string command;             // its command text
  std::vector<std::size_t> cards;  // indices into PageModel::cards of what it refers to
};

struct PageDatabase {
  std::string path;
  std::vector<PageDatabaseRecord> records;  // in key-0 order
};

struct PageModel {
  std::vector<PageDatabase> databases;
  std::vector<std::string> media;
  std::vector<PageCard> cards;  // kind by kind, in the order the check gives them
  std::vector<PageMentioned> mentioned;
  std::vector<PageFile> unused;
  std::vector<PageWarning> warnings;
};

}  // namespace medrefs

#endif  // MEDREFS_PAGE_PAGE_MODEL_H_
