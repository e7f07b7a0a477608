// Compressed records and owner files: the run code on bytes quoted from real files, the two page
// ciphers on real pages, the owner name's check, and written files of every shape read back,
// whole and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_bytes.h"
#include "engine/engine_owner.h"
#include "engine/engine_runs.h"
#include "engine/record_file_engine.h"
#include "engine/status.h"
#include "tests/support/db_samples.h"
#include "writer/record_writer.h"

namespace medrefs {
namespace {

// The values are ints so that bytes above 0x7F can be listed without a narrowing error. Appending
// one char at a time keeps the zeros, which a C string would end at.
std::string bytes_of(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Packed bytes are runs by turns, literal then repeat: a literal run is a 16-bit count, low byte
// first, and that many bytes; a repeat run is such a count and the one byte to repeat.
engine::UnpackResult unpack(const std::string& packed, std::string& record,
                            std::size_t limit = engine::kMaxUnpackedRecord) {
  return engine::unpack_runs(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(),
                             record, limit);
}

TEST(PackedRuns, TheQuotedRecordsUnpackToWhatTheyHold) {
  // A 9.5 dictionary record: 6 literal bytes, then 0x07FF zeros.
  std::string record;
  // Count 0x0006 and its six bytes, then count 0x07FF, stored FF 07, and the byte 0x00: 6 + 2047 =
  // 2053 bytes.
  ASSERT_EQ(unpack(bytes_of({0x06, 0x00, 0x3A, 0x00, 0x44, 0x01, 0x00, 0x30, 0xFF, 0x07, 0x00}), record),
            engine::UnpackResult::kOk);
  ASSERT_EQ(record.size(), 2053u);
  EXPECT_EQ(record.substr(0, 6), bytes_of({0x3A, 0x00, 0x44, 0x01, 0x00, 0x30}));
  EXPECT_EQ(record.find_first_not_of('\0', 6), std::string::npos);

  // The first two runs of a menu record: 25 literal bytes that begin with the record's length
  // and its key, then 53 zeros.
  const std::string literal = std::string("00272\0TEM-999\0[F1]=#Hilfe", 25);
  // 0x19 is 25 and 0x35 is 53. The literal was built with an explicit length because it holds
  // NULs.
  ASSERT_EQ(unpack(bytes_of({0x19, 0x00}) + literal + bytes_of({0x35, 0x00, 0x00}), record),
            engine::UnpackResult::kOk);
  ASSERT_EQ(record.size(), 25u + 53u);
  EXPECT_EQ(record.substr(6, 7), "TEM-999");
  EXPECT_EQ(record.substr(25), std::string(53, '\0'));
}

TEST(PackedRuns, RunsOfEveryKindAndPackedBytesThatEndTooSoon) {
  using engine::UnpackResult;
  // The record is compared only when the result is kOk; what a cut-short unpack leaves in it is
  // not checked.
  struct Case {
    const char* name;
    std::string packed;
    UnpackResult result;
    std::string record;
  };
  // Since the first run is a literal one, a record that begins with a repeat needs an empty
  // literal, 0 0, in front, and so do two repeats in a row. In "literal, repeat, literal", 1 0 a,
  // 2 0 - and 1 0 b give a--b. Packed bytes may end after either kind of run, but not inside a
  // count, inside a literal or before a repeat's byte.
  const Case cases[] = {
      {"nothing", "", UnpackResult::kOk, ""},
      {"one literal run", bytes_of({3, 0, 'a', 'b', 'c'}), UnpackResult::kOk, "abc"},
      {"empty literal run, then a repeat run last", bytes_of({0, 0, 5, 0, 'x'}), UnpackResult::kOk, "xxxxx"},
      {"two repeat runs around an empty literal", bytes_of({0, 0, 2, 0, 'x', 0, 0, 3, 0, 'y'}),
       UnpackResult::kOk, "xxyyy"},
      {"literal, repeat, literal", bytes_of({1, 0, 'a', 2, 0, '-', 1, 0, 'b'}), UnpackResult::kOk, "a--b"},
      {"a count cut in half", bytes_of({1}), UnpackResult::kCutShort, ""},
      {"a literal run past the end", bytes_of({4, 0, 'a', 'b'}), UnpackResult::kCutShort, ""},
      {"a repeat run without its byte", bytes_of({1, 0, 'a', 7, 0}), UnpackResult::kCutShort, ""},
      {"a second count cut in half", bytes_of({1, 0, 'a', 7}), UnpackResult::kCutShort, ""},
  };
  for (const Case& c : cases) {
    // Text from an earlier record must be replaced, not added to: with an append the literal case
    // would give "left overabc".
    std::string record = "left over";
    EXPECT_EQ(unpack(c.packed, record), c.result) << c.name;
    if (c.result == UnpackResult::kOk) {
      EXPECT_EQ(record, c.record) << c.name;
    }
  }
}

TEST(PackedRuns, ARecordLongerThanTheLimitIsRefusedBeforeItIsMade) {
  std::string packed;
  // Each five bytes ask for 65535, so 200 packed bytes would grow to 2,621,400.
  for (int i = 0; i < 40; ++i) packed += bytes_of({0, 0, 0xFF, 0xFF, 'z'});
  std::string record;
  EXPECT_EQ(unpack(packed, record), engine::UnpackResult::kTooLong);
  EXPECT_LE(record.size(), engine::kMaxUnpackedRecord);
  // The limit itself is allowed: with a limit of 8, nine bytes are refused and eight pass.
  EXPECT_EQ(unpack(bytes_of({0, 0, 9, 0, 'z'}), record, 8), engine::UnpackResult::kTooLong);
  EXPECT_EQ(unpack(bytes_of({0, 0, 8, 0, 'z'}), record, 8), engine::UnpackResult::kOk);
}

TEST(PackedRuns, WhatTheWriterPacksUnpacksToTheRecord) {
  std::mt19937 random(14);
  // A count holds at most 65535, so the runs of 70000 must be split, with an empty literal between
  // the two repeats.
  std::vector<std::string> records = {"", "a", "aaaaa", "aaaa", "abcde", std::string(70000, 'q'),
                                      std::string(3, 'x') + std::string(70000, 'y') + "z"};
  std::string long_literal(140000, ' ');
  // The bytes go abcabc, so no byte equals its neighbour. 140000 literal bytes need at least three
  // literal runs, as two hold no more than 131070, with empty repeats between them.
  for (std::size_t i = 0; i < long_literal.size(); ++i) long_literal[i] = static_cast<char>('a' + i % 3);
  records.push_back(long_literal);
  // The fixed seed gives the same records each time. Short stretches of a, b, blank and NUL, 1 to
  // 12 long, meet one another; the last may pass the drawn length, so a record has at most 410
  // bytes.
  for (int n = 0; n < 200; ++n) {
    std::string r;
    const std::size_t length = random() % 400;
    while (r.size() < length) r.append(1 + random() % 12, static_cast<char>("ab \0"[random() % 4]));
    records.push_back(r);
  }
  for (const std::string& r : records) {
    std::string out;
    ASSERT_EQ(unpack(writer::pack_record(r), out), engine::UnpackResult::kOk) << r.size();
    EXPECT_EQ(out, r);
  }
}

using Key = std::array<std::uint8_t, engine::kOwnerKeyLength>;

// The ciphers XOR each byte with one that depends on the key and on the place in the page, so the
// same operation encrypts and decrypts. The stored bytes pin both rules down independently of the
// test writer.
TEST(PageCipher, QuotedPagesOfEncryptedFilesDecryptToTheirHeaders) {
  struct Case {
    const char* name;
    engine::PageCipher cipher;
    Key key;
    // The place matters: the repeating key starts over every 8 bytes, while the other cipher
    // repeats one 2-byte word of the key and takes the next word from offset 0x100 on.
    std::size_t offset;  // in the page
    std::string stored;
    std::string plain;
  };
  const Key form = {0xB2, 0xD7, 0xB2, 0x32, 0xB9, 0x2F, 0x2C, 0x65};
  const Key para = {0xF7, 0x91, 0x8D, 0x2A, 0x23, 0x9E, 0xA6, 0xAB};
  // In the first case the third byte is 0xB3 ^ 0xB2 = 0x01, the page number. The last case starts
  // at 0xF8, so its first eight bytes fall under the key's first word and the other eight under
  // its second. The text with 03252 is split after its NUL because \013 would otherwise be read as
  // one octal escape.
  const Case cases[] = {
      {"form file, page 1", engine::PageCipher::kRepeatingKey, form, 0,
       bytes_of({0xB2, 0xD7, 0xB3, 0x32, 0x25, 0x2D, 0x20, 0x65}),
       bytes_of({0x00, 0x00, 0x01, 0x00, 0x9C, 0x02, 0x0C, 0x00})},
      {"form file, page 2: a data page and its first key", engine::PageCipher::kRepeatingKey, form, 0,
       bytes_of({0xB2, 0xD7, 0xB0, 0x32, 0x24, 0xAD, 0x1C, 0x56, 0x80, 0xE2, 0x80, 0x32, 0x88, 0x1C, 0x1C, 0x55}),
       bytes_of({0x00, 0x00, 0x02, 0x00, 0x9D, 0x82}) + std::string("03252\0" "1300", 10)},
      {"parameter file, page 1: its collating sequence", engine::PageCipher::kBlockWords, para, 0,
       bytes_of({0xF7, 0x91, 0xF6, 0x91, 0xF7, 0x91, 0x5B, 0xD6, 0xB2, 0xC3, 0xBA, 0xD0, 0xB9, 0xCE, 0xA2, 0x91}),
       bytes_of({0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAC}) + std::string("GERMAN_U\0", 9)},
      {"parameter file, zeros across the first block's end", engine::PageCipher::kBlockWords, para, 0xF8,
       bytes_of({0xF7, 0x91, 0xF7, 0x91, 0xF7, 0x91, 0xF7, 0x91, 0x8D, 0x2A, 0x8D, 0x2A, 0x8D, 0x2A, 0x8D, 0x2A}),
       std::string(16, '\0')},
  };
  for (const Case& c : cases) {
    std::string out = c.stored;
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<char>(out[i] ^ engine::cipher_byte(c.cipher, c.key, c.offset + i));
    }
    EXPECT_EQ(out, c.plain) << c.name;
  }
}

// A name is padded with blanks to eight bytes and summed modulo 256. MIKE gives 0x126, four blanks
// add 0x80, and 0x1A6 leaves 0xA6.
TEST(OwnerName, ANameFitsWhenTheSumOfItsPaddedBytesIsTheKeysFirstByte) {
  struct Case {
    std::uint8_t check;
    std::uint8_t access;
    const char* name;
    std::int16_t status;
  };
  // Access values 1 and 3 let a missing name pass, but a name that is given must still fit: BMMDDE
  // is refused under 1. In the last case the first eight bytes alone would fit, so the ninth must
  // not be dropped.
  const Case cases[] = {
      {0xB2, 2, "(c)Mayer", 0},  {0xB2, 2, "(c)mayer", 51}, {0xB2, 2, "", 51},
      {0xF7, 2, "TFOSorue", 0},  {0xA6, 0, "MIKE", 0},      {0xA6, 0, "MIKE    ", 0},
      {0xEA, 0, "BMMDDF", 0},    {0xEA, 0, "", 51},         {0xEA, 1, "", 0},
      {0xEA, 1, "BMMDDE", 51},   {0xEA, 3, "", 0},          {0xEA, 0, "BMMDDF  x", 51},
  };
  for (const Case& c : cases) {
    engine::FileHeader h;
    h.owner = true;
    h.owner_access = c.access;
    h.owner_key[0] = c.check;
    std::string why;
    EXPECT_EQ(engine::owner_refusal(h, c.name, why), c.status) << c.name << " " << int(c.access);
    // The refusal must not repeat the name. Searching for an empty string succeeds at once, so an
    // empty name is swapped for a byte that no message should hold.
    EXPECT_EQ(why.find(c.name[0] != '\0' ? c.name : "\x01"), std::string::npos) << "the name is told";
  }
  engine::FileHeader plain;
  std::string why;
  EXPECT_EQ(engine::owner_refusal(plain, "ANYONE", why), kStatusSuccess) << "a file without owner";
}

}  // namespace
}  // namespace medrefs
