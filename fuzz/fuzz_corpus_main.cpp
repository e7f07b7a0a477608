// Writes one small file of each shape the engine reads beyond the real samples into the folder
// given: compressed records (with linked duplicates, deleted slots and a record over several
// fragments), owner files, plain and encrypted under both ciphers, each readable without the
// owner name so that a fuzzer reaches their records, and 9.5 files, plain, compressed and with
// variable-tail tables. Exit status 1 when a file cannot be made.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "writer/record_writer.h"

namespace {

using namespace medrefs::writer;  // NOLINT(google-build-using-namespace)

std::vector<std::string> records(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string r = "0000" + std::to_string(i % 7) + std::string(8, '\0') + "record " + std::to_string(i);
    r.append(i == 3 ? 1500 : 20 + i % 9, ' ');
    out.push_back(r);
  }
  return out;
}

FileDescription compressed(std::uint16_t page_size) {
  FileDescription d;
  d.version = 0x0500;
  d.page_size = page_size;
  d.compressed = true;
  KeyDescription key0;
  key0.segments.push_back({0, 5, KeyType::kString});
  key0.flags = kKeyDuplicates;
  KeyDescription key1;
  key1.segments.push_back({13, 9, KeyType::kZstring});
  key1.flags = kKeyDuplicates;
  d.keys = {key0, key1};
  d.placement = Placement::kScattered;
  d.free_slot_every = 4;
  return d;
}

bool write(const std::string& folder, const std::string& name, const FileDescription& d,
           std::size_t count) {
  WrittenFile file;
  std::string error;
  if (!write_record_file(d, records(count), file, error)) {
    std::cerr << "fuzz_corpus: " << name << ": " << error << "\n";
    return false;
  }
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << file.bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_corpus FOLDER\n";
    return 1;
  }
  const std::string folder = argv[1];
  bool ok = write(folder, "PACKED.DAT", compressed(512), 24);
  FileDescription owner = compressed(512);
  owner.owner = true;
  owner.owner_access = kOwnerReadWithoutName;
  owner.compressed = false;
  owner.record_length = 40;
  owner.variable_length = true;
  ok = write(folder, "OWNER.DAT", owner, 16) && ok;
  FileDescription repeating = compressed(512);
  repeating.owner = true;
  repeating.owner_access = kOwnerReadWithoutName | kOwnerEncrypted;
  ok = write(folder, "CRYPTA.DAT", repeating, 16) && ok;
  FileDescription words = repeating;
  words.page_size = 1024;
  words.cipher = OwnerCipher::kBlockWords;
  ok = write(folder, "CRYPTB.DAT", words, 16) && ok;
  FileDescription v95 = compressed(4096);
  v95.format = FileFormat::kV95;
  v95.version = 0x0950;
  v95.compressed = false;
  v95.record_length = 40;
  v95.variable_length = true;
  v95.system_data = true;
  ok = write(folder, "V95.DAT", v95, 16) && ok;
  v95.compressed = true;
  v95.system_key_tree_first = true;
  ok = write(folder, "V95PACK.DAT", v95, 16) && ok;
  v95.compressed = false;
  v95.variable_tails = true;
  v95.tail_chunk = 600;
  ok = write(folder, "V95TAIL.DAT", v95, 16) && ok;
  return ok ? 0 : 1;
}
