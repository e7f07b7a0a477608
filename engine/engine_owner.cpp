/*
 * Decides whether a file under an owner name may be read, and turns its encrypted pages into plain
 * ones. owner_refusal() judges the name against the header alone, without reading a page.
 * choose_page_cipher() then tries both ciphers on the stored pages, and the cipher it finds has to
 * be in the header before make_decrypted_bytes() gets it, as the key stream is computed at
 * construction. Both paths draw on cipher_byte(), so the trial and the later reads use the same
 * stream.
 */
#include "engine/engine_owner.h"

#include <algorithm>
#include <vector>

#include "engine/engine_le.h"
#include "engine/status.h"

namespace medrefs::engine {
namespace {

// An owner name is up to 8 bytes, padded with blanks; the first key byte is their sum.
constexpr std::size_t kOwnerNameLength = 8;
constexpr std::size_t kBlockSize = 256;
constexpr std::size_t kBlockWords = 4;

// "AB" is padded with six blanks: 65 + 66 + 6 * 32 = 323, and 323 & 0xFF = 67 must equal the first
// key byte. Different names can share a sum, so a fit does not prove the name.
bool name_fits(const FileHeader& h, const std::string& name) {
  if (name.size() > kOwnerNameLength) return false;
  std::string padded = name;
  padded.resize(kOwnerNameLength, ' ');
  unsigned sum = 0;
  for (const char c : padded) sum += static_cast<unsigned char>(c);
  return (sum & 0xFF) == h.owner_key[0];
}

class DecryptedBytes : public FileBytes {
 public:
  DecryptedBytes(std::unique_ptr<FileBytes> bytes, const FileHeader& h)
      : bytes_(std::move(bytes)), page_size_(h.page_size), stream_(h.page_size) {
    // The stream depends only on the offset within a page, so one page of it serves the whole
    // file, and the header is not needed after construction.
    for (std::size_t i = 0; i < stream_.size(); ++i) stream_[i] = cipher_byte(h.cipher, h.owner_key, i);
  }

  std::uint64_t size() const override { return bytes_->size(); }

  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
    if (!bytes_->read(offset, out, count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t at = offset + i;
      // A read may start anywhere and cross pages, so each byte finds its own place: with
      // 1024-byte pages, offset 2050 takes stream_[2], while offsets below 1024 stay as stored.
      if (at >= page_size_) out[i] ^= stream_[at % page_size_];
    }
    return true;
  }

  // Decrypted bytes exist only in the reader's buffer.
  const std::uint8_t* view(std::uint64_t, std::size_t) override { return nullptr; }
  bool reads_from_threads() const override { return bytes_->reads_from_threads(); }

 private:
  std::unique_ptr<FileBytes> bytes_;
  std::uint64_t page_size_;
  std::vector<std::uint8_t> stream_;
};

// Whether every counted page after the header begins with its own number under cipher.
bool pages_fit(FileBytes& bytes, const FileHeader& h, PageCipher cipher) {
  const std::uint64_t in_file = bytes.size() / h.page_size;
  // A partial last page is left out by the division, and pages past the header's count are not
  // tested.
  const std::uint64_t pages = std::min<std::uint64_t>(in_file, h.page_count);
  for (std::uint64_t p = 1; p < pages; ++p) {
    std::uint8_t start[4];
    if (!bytes.read(p * h.page_size, start, sizeof start)) return false;
    for (std::size_t i = 0; i < sizeof start; ++i) start[i] ^= cipher_byte(cipher, h.owner_key, i);
    if (ByteReader(start, sizeof start).sw32(0) != p) return false;
  }
  return true;
}

}  // namespace

std::int16_t owner_refusal(const FileHeader& h, const std::string& owner_name, std::string& why) {
  // Without an owner, any name given is ignored.
  if (!h.owner) return kStatusSuccess;
  if (!owner_name.empty() && !name_fits(h, owner_name)) {
    why = "the owner name does not fit the file";
    return kStatusEncrypted;
  }
  if (owner_name.empty() && h.name_needed()) {
    why = "the file's owner name is needed to read it";
    return kStatusEncrypted;
  }
  return kStatusSuccess;
}

std::uint8_t cipher_byte(PageCipher cipher, const std::array<std::uint8_t, kOwnerKeyLength>& key,
                         std::size_t offset) {
  switch (cipher) {
    case PageCipher::kRepeatingKey: return key[offset % kOwnerKeyLength];
    // Each 256-byte block repeats one two-byte key word: offset 515 lies in block 2 and is odd, so
    // it takes key[5].
    case PageCipher::kBlockWords: return key[2 * ((offset / kBlockSize) % kBlockWords) + offset % 2];
    // XOR with 0 leaves a byte unchanged.
    case PageCipher::kNone: break;
  }
  return 0;
}

std::int16_t choose_page_cipher(FileBytes& bytes, const FileHeader& h, PageCipher& cipher,
                                std::string& why) {
  const bool repeating = pages_fit(bytes, h, PageCipher::kRepeatingKey);
  const bool words = pages_fit(bytes, h, PageCipher::kBlockWords);
  if (!repeating && !words) {
    why = "the pages are encrypted in a way this program does not know (or damaged)";
    return kStatusIoError;
  }
  // Page numbers alone cannot tell the two apart when the key's first two words are equal;
  // the files known use the key words with 1024-byte pages only.
  if (repeating && words) {
    // A file with no counted page after the header also fits both, and is settled here by page
    // size.
    cipher = h.page_size == 1024 ? PageCipher::kBlockWords : PageCipher::kRepeatingKey;
  } else {
    cipher = repeating ? PageCipher::kRepeatingKey : PageCipher::kBlockWords;
  }
  return kStatusSuccess;
}

std::unique_ptr<FileBytes> make_decrypted_bytes(std::unique_ptr<FileBytes> bytes,
                                                const FileHeader& header) {
  return std::make_unique<DecryptedBytes>(std::move(bytes), header);
}

}  // namespace medrefs::engine
