// The packing of a compressed record: runs that take turns, a literal run first.
//   literal run   u16 n, then n bytes copied as they are (n may be 0)
//   repeat run    u16 n, then one byte written n times
// The record ends where the packed bytes end, after a run of either kind; its length is stored
// nowhere else.
#ifndef MEDREFS_ENGINE_ENGINE_RUNS_H_
#define MEDREFS_ENGINE_ENGINE_RUNS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace medrefs::engine {

// The longest record a compressed file is taken to hold; the record manager's own limit lies
// far below it.
constexpr std::size_t kMaxUnpackedRecord = 1024 * 1024;

enum class UnpackResult { kOk, kCutShort, kTooLong };

// Unpacks packed[0, size) into record (replacing what it held). kCutShort when a run's count or
// bytes pass the end of the packed bytes; kTooLong when the record would pass limit bytes.
UnpackResult unpack_runs(const std::uint8_t* packed, std::size_t size, std::string& record,
                         std::size_t limit = kMaxUnpackedRecord);

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_RUNS_H_
