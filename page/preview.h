// What the previewer makes of one media file: pictures for a browser (a thumbnail and the full
// picture as PNG), an animation's first frame and its first seconds as an animated PNG, a sound
// as WAV; or, for anything else, the reason there is none. The only part of medrefs that reads
// what a media file holds.
#ifndef MEDREFS_PAGE_PREVIEW_H_
#define MEDREFS_PAGE_PREVIEW_H_

#include <cstdint>
#include <string>

namespace medrefs {

// The limits every preview keeps, whatever the file says of itself.
constexpr int kMaxPreviewSide = 8192;          // a picture wider or higher is not decoded
constexpr int kThumbnailSide = 320;            // the long side of a thumbnail, at most
constexpr int kMaxAnimationFrames = 200;       // frames of an animated preview
constexpr double kMaxAnimationSeconds = 10.0;  // and its length
constexpr std::size_t kHeadBytes = 16;         // the first bytes a card without preview shows

enum class PreviewKind { kNone, kPicture, kAnimation, kSound };
// "none", "picture", "animation", "sound".
const char* preview_kind_name(PreviewKind kind);
PreviewKind preview_kind_from_name(const std::string& name);

struct Preview {
  PreviewKind kind = PreviewKind::kNone;
  std::uint64_t size = 0;   // of the file, in bytes
  std::string sha256;       // of the file's bytes, in small hexadecimal digits
  std::string head;         // its first bytes (at most kHeadBytes) in hexadecimal, space between
  std::string reason;       // kNone: why there is no preview
  std::string note;         // what else the reader should know (a file that ends too soon)
  int width = 0, height = 0;          // of the picture or animation as the file holds it
  std::uint64_t colours = 0;          // the colours its pixels can take
  std::uint64_t frames = 0;           // an animation's frames as its header counts them
  int thumb_width = 0, thumb_height = 0;  // of the thumbnail, poster and animated preview
  double seconds = 0;       // a sound's length
  // Names of the files made, in the folder given to make_preview; empty when not made.
  std::string thumbnail;    // picture: the thumbnail; animation: the first frame
  std::string full;         // picture: the full size; animation: the animated preview
  std::string sound;        // sound: the WAV file
};

// Reads the file at path and writes its previews into folder as stem followed by "-thumb.png",
// "-full.png", "-first.png", "-moving.png" or ".wav". Never throws; a file it cannot read, or
// that is damaged or larger than the limits, gives kNone with the reason. sha256 and head are
// left for the caller.
Preview make_preview(const std::string& path, const std::string& folder, const std::string& stem);

}  // namespace medrefs

#endif  // MEDREFS_PAGE_PREVIEW_H_
