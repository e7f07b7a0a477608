// Files under an owner name: whether they may be opened with the name given (or without one),
// and the decryption of their pages when the owner chose to encrypt them. The name itself is
// never kept or repeated in any message.
#ifndef MEDREFS_ENGINE_ENGINE_OWNER_H_
#define MEDREFS_ENGINE_ENGINE_OWNER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_bytes.h"
#include "engine/engine_header.h"

namespace medrefs::engine {

// 0 when a file with this header may be read given owner_name (empty: none given); 51 with why
// when the file needs the name and none is given, or the name given does not fit the header.
std::int16_t owner_refusal(const FileHeader& header, const std::string& owner_name,
                           std::string& why);

// Which of the two ciphers turns every page after the header into a page that begins with its
// own number, of the pages the header counts. 0 with cipher set; 2 with why when neither does.
// Only for a header whose encrypted() is true.
std::int16_t choose_page_cipher(FileBytes& bytes, const FileHeader& header, PageCipher& cipher,
                                std::string& why);

// The key stream byte at offset within a page.
std::uint8_t cipher_byte(PageCipher cipher, const std::array<std::uint8_t, kOwnerKeyLength>& key,
                         std::size_t offset);

// The bytes of an encrypted file as they read decrypted: the header page as stored, every later
// page XORed with the key stream.
std::unique_ptr<FileBytes> make_decrypted_bytes(std::unique_ptr<FileBytes> bytes,
                                                const FileHeader& header);

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_OWNER_H_
