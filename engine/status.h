// The record manager's status numbers: every outcome of the engine is one of them, and the
// record manager call hands them on unchanged.
#ifndef MEDREFS_ENGINE_STATUS_H_
#define MEDREFS_ENGINE_STATUS_H_

#include <cstdint>

namespace medrefs {

constexpr std::int16_t kStatusSuccess = 0;
constexpr std::int16_t kStatusInvalidOperation = 1;
constexpr std::int16_t kStatusIoError = 2;        // I/O error, or damage met while reading
constexpr std::int16_t kStatusFileNotOpen = 3;
constexpr std::int16_t kStatusInvalidKeyNumber = 6;
constexpr std::int16_t kStatusEndOfFile = 9;
constexpr std::int16_t kStatusNoSuchFile = 12;
constexpr std::int16_t kStatusNotLoaded = 20;     // the record manager is not loaded
constexpr std::int16_t kStatusBufferTooShort = 22;
constexpr std::int16_t kStatusBadPositionBlock = 23;
constexpr std::int16_t kStatusNotDataFile = 30;
// An owner file opened without the owner name it needs or with one that does not fit, or one
// whose records prove encrypted.
constexpr std::int16_t kStatusEncrypted = 51;
constexpr std::int16_t kStatusPermissionDenied = 94;

}  // namespace medrefs

#endif  // MEDREFS_ENGINE_STATUS_H_
