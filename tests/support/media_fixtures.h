// Media files for tests: PCX pictures and Creative VOC sounds written through FFmpeg's own
// encoders and muxers, and FLIC animations by a small writer of the FLIC layout (FFmpeg has no
// FLIC encoder). Each picture shows a pattern that changes with seed, so two are not alike.
#ifndef MEDREFS_TESTS_SUPPORT_MEDIA_FIXTURES_H_
#define MEDREFS_TESTS_SUPPORT_MEDIA_FIXTURES_H_

#include <cstdint>
#include <string>

namespace medrefs {

// A PCX picture of 256 colours; empty on failure.
std::string pcx_bytes(int width, int height, int seed);

// A Creative Voice file of 8-bit mono samples at rate, a tone of seconds; empty on failure.
std::string voc_bytes(double seconds, int rate, int seed);

// A FLIC animation (FLC layout, or FLI when fli): a 128-byte header, then frames of a colour
// chunk (the first frame) and a byte-run chunk each, a frame every delay_ms milliseconds.
std::string flic_bytes(int width, int height, int frames, int seed, bool fli = false,
                       int delay_ms = 50);

// The file's bytes written at path; false on failure.
bool write_media(const std::string& path, const std::string& bytes);

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_MEDIA_FIXTURES_H_
