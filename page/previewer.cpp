/*
 * Turns one PCX picture, FLIC animation or VOC sound into files a page can show: PNG, animated PNG
 * or 16-bit WAV, decoded and encoded through FFmpeg. make_preview reads the first 128 bytes, picks
 * the format from them and passes one Preview to the matching function, which fills it in and
 * writes files named after the stem. Sizes claimed by a header are checked before the memory they
 * would need is taken. Errors travel as a thrown Failed up to make_preview, which turns them into
 * a preview of kind kNone with a reason. Output is built under a temporary name and renamed when
 * whole.
 */
#include "page/preview.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "page/temporary_files.h"

namespace medrefs {
namespace {

// PCX header (128 bytes): 0 maker 0x0A, 1 version, 2 encoding, 3 bits per pixel, 4..11 the
// window xmin ymin xmax ymax (little-endian 16 bits), 65 planes.
constexpr std::size_t kPcxHeader = 128;
constexpr std::size_t kPcxBits = 3, kPcxWindow = 4, kPcxPlanes = 65;
// FLIC header (128 bytes): 0 size (32 bits), 4 magic, 6 frames, 8 width, 10 height (16 bits).
constexpr std::size_t kFlicHeader = 128;
constexpr std::size_t kFlicMagic = 4, kFlicFrames = 6, kFlicWidth = 8, kFlicHeight = 10;
// Behind it, chunks: 0 size (32 bits, the 6 bytes of this head included), 4 type (16 bits).
constexpr std::size_t kFlicChunkHead = 6;
constexpr unsigned kFlicFrameType = 0xf1fa;
// The bytes of chunks read of an animation, at most.
constexpr std::size_t kMaxFlicBytes = 64u << 20;
// Twenty bytes without the closing zero: 19 letters and spaces, then 0x1a. is_voc compares exactly
// that many.
constexpr char kVocSignature[] = "Creative Voice File\x1a";
// VOC: 20 the offset of the first block (16 bits); each block a type byte (0 ends the file)
// and, for every other type, its length in three bytes.
constexpr std::size_t kVocFirstBlock = 20, kVocBlockHead = 4;
// A picture file larger than this is not read into memory.
constexpr std::uintmax_t kMaxPictureFile = 64u << 20;
// PCX packs a run of at most 63 bytes into two: a picture needs at least this many bytes of
// file per 63 bytes of its pixels, whatever its header claims.
constexpr std::uint64_t kPcxRunBytes = 63, kPcxRunSize = 2;
// A sound's samples per channel, at most, for each byte of its file: 4-bit ADPCM gives two.
constexpr std::int64_t kSamplesPerByte = 8;

// Little-endian: the bytes 40 01 (hex) give 0x0140, which is 320. The casts through unsigned char
// keep a byte of 0x80 or more from being sign-extended into the upper bits. The caller must make
// sure that at + 1 is inside the string.
unsigned load16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

std::string av_message(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// FFmpeg's free functions take the address of the pointer so that they can null it. The deleter's
// own parameter serves for that, since unique_ptr hands over its value.
struct CodecFree { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketFree { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct InputFree { void operator()(AVFormatContext* f) const { avformat_close_input(&f); } };
// An output's pb belongs to its OutputFile.
struct OutputFree {
  void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};
struct ScaleFree { void operator()(SwsContext* s) const { sws_freeContext(s); } };
struct ResampleFree { void operator()(SwrContext* s) const { swr_free(&s); } };
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Input = std::unique_ptr<AVFormatContext, InputFree>;
using Output = std::unique_ptr<AVFormatContext, OutputFree>;

// A failure on the way: its text is the card's reason.
struct Failed {
  // Shown to the reader of the page as it stands, so throwers put the full wording here.
  std::string reason;
};

// FFmpeg reports errors as negative numbers; zero and positive results, such as a count of samples
// from swr_convert, pass.
void check(int status, const char* what) {
  if (status < 0) throw Failed{std::string(what) + ": " + av_message(status)};
}

// Returns fewer than count bytes for a short file and an empty string for one that cannot be
// opened, so callers test the length before they index.
std::string read_head(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void check_side(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxPreviewSide || height > kMaxPreviewSide) {
    throw Failed{"the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                 ", outside 1 x 1 to 8192 x 8192"};
  }
}

// Fits the longer side to kThumbnailSide and scales the other by the same factor; a picture that
// already fits keeps its size and is not enlarged. For a picture twice kThumbnailSide wide, both
// sides are halved. The lower bound of 1 matters for long thin strips, whose short side would
// otherwise round to 0, a size no encoder takes.
void fit_thumbnail(Preview& preview) {
  const int longer = std::max(preview.width, preview.height);
  if (longer <= kThumbnailSide) {
    preview.thumb_width = preview.width;
    preview.thumb_height = preview.height;
    return;
  }
  const auto scaled = [&](int side) {
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(side) * kThumbnailSide /
                                                    longer)));
  };
  preview.thumb_width = scaled(preview.width);
  preview.thumb_height = scaled(preview.height);
}

// parameters carries what a demuxer learned about the stream; it is null for PCX, which is decoded
// without a demuxer. The limits must be set before avcodec_open2.
Codec open_decoder(AVCodecID id, const AVCodecParameters* parameters) {
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) throw Failed{"no decoder in this FFmpeg"};
  Codec context(avcodec_alloc_context3(codec));
  if (!context) throw Failed{"out of memory"};
  if (parameters) check(avcodec_parameters_to_context(context.get(), parameters), "decoder");
  // A second limit beside check_side: the decoder reads dimensions from the data itself, and this
  // bounds the pixels it may allocate whatever it finds there.
  context->max_pixels = static_cast<std::int64_t>(kMaxPreviewSide) * kMaxPreviewSide;
  // Frame threading would hold frames back, while preview_picture sends one packet and asks for
  // its frame at once, without draining the decoder.
  context->thread_count = 1;
  check(avcodec_open2(context.get(), codec, nullptr), "decoder");
  return context;
}

Frame new_frame() {
  Frame frame(av_frame_alloc());
  if (!frame) throw Failed{"out of memory"};
  return frame;
}

Packet new_packet() {
  Packet packet(av_packet_alloc());
  if (!packet) throw Failed{"out of memory"};
  return packet;
}

// The frame as RGB of width x height.
Frame to_rgb(const AVFrame* source, int width, int height) {
  // Scales and converts the pixel format in one pass. With the source's own width and height it is
  // a conversion alone, which is how the full-size picture is made. The result carries no
  // timestamp; preview_animation sets one before encoding.
  std::unique_ptr<SwsContext, ScaleFree> scale(sws_getContext(
      source->width, source->height, static_cast<AVPixelFormat>(source->format), width, height,
      AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scale) throw Failed{"cannot scale this picture"};
  Frame rgb = new_frame();
  rgb->format = AV_PIX_FMT_RGB24;
  rgb->width = width;
  rgb->height = height;
  // Format and size must be set first, as the buffer is laid out from them. Rows may be padded, so
  // linesize, not width times three, is the step from row to row.
  check(av_frame_get_buffer(rgb.get(), 0), "picture");
  sws_scale(scale.get(), source->data, source->linesize, 0, source->height, rgb->data,
            rgb->linesize);
  return rgb;
}

// Written under a temporary name of its own and renamed into place: a link planted at path is
// replaced, never written through, and a preview is there whole or not at all.
void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  if (fd < 0) throw Failed{"cannot write the preview: " + std::string(std::strerror(errno))};
  std::size_t done = 0;
  // write may take part of the data or be interrupted by a signal; the loop goes on from where it
  // stopped. Another failure leaves done short of size, which the condition below turns into an
  // error.
  while (done < size) {
    const ssize_t wrote = write(fd, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  // The mode is set on the open descriptor before the rename, so the file is already readable by
  // others when it appears under its final name.
  fchmod(fd, 0644);
  // The order counts: close comes first so that it runs in every case and can report a late write
  // error, and the rename is reached only when all bytes were written and the close succeeded.
  if (close(fd) != 0 || done < size || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    // The reason was saved above because unlink may overwrite errno. Each temporary that was
    // created is matched by one temporary_gone, called after its name has been renamed or removed.
    unlink(temporary.c_str());
    temporary_gone();
    throw Failed{"cannot write the preview: " + why};
  }
  temporary_gone();
}

// A muxer's output: a temporary file of its own beside path (created, never opened through a
// link), renamed to path by commit; removed when it is not committed.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : path_(path) {
    fd_ = create_temporary(path, temporary_);
    if (fd_ < 0) throw Failed{"cannot write the preview: " + std::string(std::strerror(errno))};
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (buffer) io_ = avio_alloc_context(buffer, kBuffer, 1, this, nullptr, write_to, seek_in);
    if (!io_) {
      // A constructor that throws gets no destructor call, so the buffer and the temporary file
      // are given back here by hand. av_free accepts null, the case where the buffer itself could
      // not be had.
      av_free(buffer);
      discard();
      throw Failed{"out of memory"};
    }
  }
  // The AVIOContext holds this object's address as its opaque pointer, so the object must stay
  // where it was built.
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  AVIOContext* io() const { return io_; }
  // To be called once, after the muxer's trailer. Buffered bytes are flushed first and the error
  // flag is read before release frees the context that holds it. Afterwards io() is null and fd_
  // is -1, so the destructor finds nothing left to remove, also when this throws.
  void commit() {
    avio_flush(io_);
    const bool failed = io_->error < 0;
    release();
    fchmod(fd_, 0644);
    const int closed = close(fd_);
    fd_ = -1;
    if (failed || closed != 0 || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
      unlink(temporary_.c_str());
      temporary_gone();
      throw Failed{"cannot write the preview"};
    }
    temporary_gone();
  }

 private:
  static int write_to(void* opaque, std::uint8_t* data, int size) {
    const int fd = static_cast<OutputFile*>(opaque)->fd_;
    for (int done = 0; done < size;) {
      const ssize_t wrote = write(fd, data + done, static_cast<std::size_t>(size - done));
      if (wrote < 0 && errno == EINTR) continue;
      // A write that returns 0 need not set errno, and AVERROR(0) would be 0, which is no error;
      // EIO stands in then.
      if (wrote <= 0) return AVERROR(errno ? errno : EIO);
      done += static_cast<int>(wrote);
    }
    return size;
  }
  // Muxers go back to fill in what they learn at the end: WAV its sizes, animated PNG its number
  // of frames. AVSEEK_SIZE asks for the file's size and must not move the position. The mask with
  // 3 strips FFmpeg's extra flags and leaves SEEK_SET, SEEK_CUR or SEEK_END.
  static std::int64_t seek_in(void* opaque, std::int64_t offset, int whence) {
    const int fd = static_cast<OutputFile*>(opaque)->fd_;
    if (whence & AVSEEK_SIZE) {
      struct stat st;
      return fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(fd, static_cast<off_t>(offset), whence & 3);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
  }
  void release() {
    if (!io_) return;
    // avio_context_free does not free the buffer, and FFmpeg may have replaced the one first
    // given, so it is freed through the context's own pointer. io_ becomes null, which makes a
    // second call harmless.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  void discard() {
    release();
    if (fd_ >= 0) {
      close(fd_);
      unlink(temporary_.c_str());
      temporary_gone();
      fd_ = -1;
    }
  }

  std::string path_, temporary_;
  // -1 once there is no temporary left to close and remove.
  int fd_ = -1;
  AVIOContext* io_ = nullptr;
};

// Expects an RGB24 frame. Each PNG stands alone, so one frame sent gives one packet back and no
// draining is needed.
void write_png(const AVFrame* rgb, const std::string& path) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) throw Failed{"no PNG encoder in this FFmpeg"};
  Codec encoder(avcodec_alloc_context3(codec));
  if (!encoder) throw Failed{"out of memory"};
  encoder->width = rgb->width;
  encoder->height = rgb->height;
  encoder->pix_fmt = AV_PIX_FMT_RGB24;
  // A still has no timing, but avcodec_open2 refuses a video encoder without a time base.
  encoder->time_base = {1, 1};
  check(avcodec_open2(encoder.get(), codec, nullptr), "PNG encoder");
  check(avcodec_send_frame(encoder.get(), rgb), "PNG encoder");
  Packet packet = new_packet();
  check(avcodec_receive_packet(encoder.get(), packet.get()), "PNG encoder");
  write_bytes(path, packet->data, static_cast<std::size_t>(packet->size));
}

// head must hold the full 128 bytes, which is_pcx has checked. The file is read only after the
// header's claims have been weighed against its size, and the kind is set last, after both PNGs
// are written.
void preview_picture(const std::string& path, const std::string& head, Preview& preview,
                     const std::string& base) {
  const unsigned xmin = load16(head, kPcxWindow), ymin = load16(head, kPcxWindow + 2);
  const unsigned xmax = load16(head, kPcxWindow + 4), ymax = load16(head, kPcxWindow + 6);
  // The window's corners are both inside the picture, hence the + 1: xmin 0 and xmax 319 make 320
  // columns. A reversed window gives zero or less and is refused by check_side.
  preview.width = static_cast<int>(xmax) - static_cast<int>(xmin) + 1;
  preview.height = static_cast<int>(ymax) - static_cast<int>(ymin) + 1;
  check_side(preview.width, preview.height);
  const unsigned bits = static_cast<unsigned char>(head[kPcxBits]) *
                        static_cast<unsigned char>(head[kPcxPlanes]);
  // Bits per pixel are counted over all planes: 1 bit in 4 planes gives 16 colours, 8 bits in 3
  // planes 16777216. Depths of 25 to 32 bits are counted as 24, and 0 stands for a depth that
  // makes no sense.
  preview.colours = bits == 0 || bits > 32 ? 0 : std::uint64_t{1} << std::min(bits, 24u);
  if (preview.size > kMaxPictureFile) throw Failed{"the file is larger than 64 MB"};
  const std::uint64_t line = (static_cast<std::uint64_t>(preview.width) *
                              static_cast<unsigned char>(head[kPcxBits]) + 7) / 8;
  const std::uint64_t packed = line * static_cast<unsigned char>(head[kPcxPlanes]) *
                               static_cast<std::uint64_t>(preview.height);
  // The most pixel bytes the file could unpack to, with one run added for what the division rounds
  // away. For 320 x 200 at 8 bits in one plane, packed is 64000: 2030 bytes behind the header
  // could reach 64008 and pass, 2029 reach 63945 and are refused.
  if ((preview.size - kPcxHeader) / kPcxRunSize * kPcxRunBytes + kPcxRunBytes < packed) {
    throw Failed{"the file is too short for a picture of " + std::to_string(preview.width) +
                 " x " + std::to_string(preview.height)};
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Codec decoder = open_decoder(AV_CODEC_ID_PCX, nullptr);
  Packet packet = new_packet();
  // av_new_packet adds the zeroed padding behind the data that FFmpeg's decoders may read into;
  // the string's own memory has none, hence the copy.
  check(av_new_packet(packet.get(), static_cast<int>(bytes.size())), "picture");
  std::memcpy(packet->data, bytes.data(), bytes.size());
  check(avcodec_send_packet(decoder.get(), packet.get()), "PCX decoder");
  Frame frame = new_frame();
  check(avcodec_receive_frame(decoder.get(), frame.get()), "PCX decoder");
  fit_thumbnail(preview);
  write_png(to_rgb(frame.get(), preview.thumb_width, preview.thumb_height).get(),
            base + "-thumb.png");
  // The size here is the decoder's, while the thumbnail's comes from the header.
  write_png(to_rgb(frame.get(), frame->width, frame->height).get(), base + "-full.png");
  preview.kind = PreviewKind::kPicture;
}

// Bytes in memory as FFmpeg's input.
struct MemoryInput {
  std::string bytes;
  // The next byte to read. It stays between 0 and bytes.size(), so the subtraction in read_memory
  // cannot wrap.
  std::size_t at = 0;
};

int read_memory(void* opaque, std::uint8_t* buffer, int size) {
  auto* in = static_cast<MemoryInput*>(opaque);
  const std::size_t count = std::min(static_cast<std::size_t>(size), in->bytes.size() - in->at);
  // The end must be told as AVERROR_EOF; FFmpeg does not take a return of 0 for it.
  if (count == 0) return AVERROR_EOF;
  std::memcpy(buffer, in->bytes.data() + in->at, count);
  in->at += count;
  return static_cast<int>(count);
}

std::int64_t seek_memory(void* opaque, std::int64_t offset, int whence) {
  auto* in = static_cast<MemoryInput*>(opaque);
  const auto size = static_cast<std::int64_t>(in->bytes.size());
  if (whence & AVSEEK_SIZE) return size;
  std::int64_t to = offset;
  if ((whence & 3) == SEEK_CUR) to += static_cast<std::int64_t>(in->at);
  else if ((whence & 3) == SEEK_END) to += size;
  // Exactly size is allowed: the next read then reports the end. A refused seek leaves the
  // position as it was.
  if (to < 0 || to > size) return AVERROR(EINVAL);
  in->at = static_cast<std::size_t>(to);
  return to;
}

struct IoFree {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

// An input read from path, or from memory when memory is given (it must outlive the input).
class OpenInput {
 public:
  OpenInput(const std::string& path, const char* format, MemoryInput* memory) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw Failed{"out of memory"};
    if (memory) {
      constexpr int kBuffer = 1 << 16;
      auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
      io_.reset(avio_alloc_context(buffer, kBuffer, 0, memory, read_memory, nullptr,
                                   seek_memory));
      if (!io_) {
        av_free(buffer);
        avformat_free_context(raw);
        throw Failed{"out of memory"};
      }
      raw->pb = io_.get();
      // Tells avformat_close_input to leave pb alone, since io_ owns it and frees it.
      raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // On failure avformat_open_input frees the context itself.
    check(avformat_open_input(&raw, memory ? nullptr : path.c_str(),
                              av_find_input_format(format), nullptr),
          "cannot read the file");
    // Owned only from here on, once opening has succeeded: a throw below closes the input through
    // the member.
    input_.reset(raw);
    // Reads ahead to fill in the stream's parameters. The packets read are kept by FFmpeg and
    // still come out of av_read_frame, so no frame is lost.
    check(avformat_find_stream_info(input_.get(), nullptr), "cannot read the file");
    if (input_->nb_streams < 1) throw Failed{"the file holds no stream"};
  }
  AVFormatContext* get() const { return input_.get(); }
  AVFormatContext* operator->() const { return input_.get(); }

 private:
  std::unique_ptr<AVIOContext, IoFree> io_;  // freed after the input that reads it
  Input input_;
};

// The FLIC file's header and its chunks, up to the first that claims more than the file holds
// or than kMaxFlicBytes, and no more frames than a preview shows: the demuxer takes a chunk's
// size as the room to make for it, so no size reaches it that the bytes do not back.
std::string flic_prefix(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(kFlicHeader, '\0');
  if (!in.read(bytes.data(), kFlicHeader)) throw Failed{"the file is shorter than its header"};
  int frames = 0;
  std::string chunk_head(kFlicChunkHead, '\0');
  // Counts frame chunks up to one beyond kMaxAnimationFrames, then stops. A clean end of the file
  // also ends the loop, as the next chunk head cannot be read.
  while (frames <= kMaxAnimationFrames && in.read(chunk_head.data(), kFlicChunkHead)) {
    // Kept in 64 bits so that adding a claimed size near 4 GB to the bytes already held cannot
    // wrap round the limit.
    const std::uint64_t size = load16(chunk_head, 0) |
                               static_cast<std::uint64_t>(load16(chunk_head, 2)) << 16;
    // A size below 6 would not cover the chunk's own head, and the subtraction further down would
    // wrap. Once a frame is held, a bad chunk ends the prefix and the frames before it are still
    // shown.
    if (size < kFlicChunkHead || bytes.size() + size > kMaxFlicBytes) {
      if (frames == 0) throw Failed{"the first frame claims " + std::to_string(size) + " bytes"};
      break;
    }
    const std::size_t at = bytes.size();
    bytes += chunk_head;
    bytes.resize(at + size);
    if (!in.read(bytes.data() + at + kFlicChunkHead,
                 static_cast<std::streamsize>(size - kFlicChunkHead))) {
      if (frames == 0) throw Failed{"the first frame runs past the end of the file"};
      // Takes the broken chunk off again, its head included, so that the prefix ends on a whole
      // chunk.
      bytes.resize(at);
      break;
    }
    // Chunks of other types are kept in the prefix but not counted.
    if (load16(chunk_head, 4) == kFlicFrameType) ++frames;
  }
  return bytes;
}

// The animated preview: frames scaled to the thumbnail's size, written as an animated PNG.
class MovingPicture {
 public:
  // The steps build on each other: the encoder is opened before its parameters are copied to the
  // stream, since opening may add data the muxer needs, and the header is written last, when
  // stream, options and pb are all in place.
  MovingPicture(const std::string& path, int width, int height, AVRational time_base) {
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, "apng", path.c_str()), "APNG muxer");
    output_.reset(raw);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_APNG);
    if (!codec) throw Failed{"no APNG encoder in this FFmpeg"};
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) throw Failed{"out of memory"};
    encoder_->width = width;
    encoder_->height = height;
    encoder_->pix_fmt = AV_PIX_FMT_RGB24;
    encoder_->time_base = time_base;
    check(avcodec_open2(encoder_.get(), codec, nullptr), "APNG encoder");
    stream_ = avformat_new_stream(output_.get(), nullptr);
    if (!stream_) throw Failed{"out of memory"};
    stream_->time_base = time_base;
    check(avcodec_parameters_from_context(stream_->codecpar, encoder_.get()), "APNG muxer");
    // In animated PNG, 0 plays means to repeat without end. The muxer's option has to be set
    // before the header is written.
    av_opt_set_int(output_->priv_data, "plays", 0, 0);
    file_ = std::make_unique<OutputFile>(path);
    output_->pb = file_->io();
    check(avformat_write_header(output_.get(), nullptr), "APNG muxer");
  }

  // Frames must have the size given to the constructor and timestamps that rise, in units of its
  // time_base.
  void add(AVFrame* rgb) { send(rgb); }
  // To be called once, after the last add. The null frame makes the encoder give up what it still
  // holds, and the trailer must be written before commit takes the output away. Without this call
  // the destructor removes the temporary file.
  void finish() {
    send(nullptr);
    check(av_write_trailer(output_.get()), "APNG muxer");
    file_->commit();
  }

 private:
  void send(AVFrame* rgb) {
    check(avcodec_send_frame(encoder_.get(), rgb), "APNG encoder");
    Packet packet = new_packet();
    // Ends when the encoder wants more input or is drained. The packet can be reused in each round
    // because av_interleaved_write_frame takes over its content and leaves it blank.
    while (avcodec_receive_packet(encoder_.get(), packet.get()) == 0) {
      // Writing the header may have changed the stream's time base from the one asked for.
      av_packet_rescale_ts(packet.get(), encoder_->time_base, stream_->time_base);
      packet->stream_index = stream_->index;
      check(av_interleaved_write_frame(output_.get(), packet.get()), "APNG muxer");
    }
  }

  std::unique_ptr<OutputFile> file_;  // outlives output_, which writes through it
  Output output_;
  Codec encoder_;
  AVStream* stream_ = nullptr;
};

void preview_animation(const std::string& path, const std::string& head, Preview& preview,
                       const std::string& base) {
  // The number of frames the header states; the preview itself may show fewer.
  preview.frames = load16(head, kFlicFrames);
  preview.width = static_cast<int>(load16(head, kFlicWidth));
  preview.height = static_cast<int>(load16(head, kFlicHeight));
  check_side(preview.width, preview.height);
  preview.colours = 256;
  // Declared before input, so destroyed after it: the input reads from these bytes as long as it
  // lives.
  MemoryInput memory{flic_prefix(path), 0};
  OpenInput input(path, "flic", &memory);
  const AVStream* stream = input->streams[0];
  // The demuxer reads the dimensions for itself, so its answer is held to the same bounds before a
  // decoder is opened.
  check_side(stream->codecpar->width, stream->codecpar->height);
  Codec decoder = open_decoder(stream->codecpar->codec_id, stream->codecpar);
  fit_thumbnail(preview);
  const AVRational time_base = stream->time_base.num > 0 ? stream->time_base : AVRational{1, 70};
  std::unique_ptr<MovingPicture> moving;
  Packet packet = new_packet();
  Frame frame = new_frame();
  int frames = 0;
  std::int64_t first = AV_NOPTS_VALUE;
  bool done = false;
  while (!done && av_read_frame(input.get(), packet.get()) >= 0) {
    const bool sent = avcodec_send_packet(decoder.get(), packet.get()) >= 0;
    av_packet_unref(packet.get());
    // A packet the decoder refuses ends the animation, but the frames already written are kept and
    // finished below.
    if (!sent) break;
    while (!done && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      std::int64_t pts = frame->best_effort_timestamp;
      // Without a timestamp the frame's number serves as its tick.
      if (pts == AV_NOPTS_VALUE) pts = frames;
      if (first == AV_NOPTS_VALUE) first = pts;
      // Time runs from the first frame, not from zero: with a time base of 1/70, a frame 140 ticks
      // after the first is at 2 seconds.
      if (static_cast<double>(pts - first) * av_q2d(time_base) > kMaxAnimationSeconds) break;
      Frame rgb = to_rgb(frame.get(), preview.thumb_width, preview.thumb_height);
      // The muxer is made with the first decoded frame, so a file that yields none leaves no
      // output behind. That frame also becomes the still picture.
      if (frames == 0) {
        write_png(rgb.get(), base + "-first.png");
        moving = std::make_unique<MovingPicture>(base + "-moving.png", preview.thumb_width,
                                                 preview.thumb_height, time_base);
      }
      rgb->pts = pts - first;
      moving->add(rgb.get());
      done = ++frames >= kMaxAnimationFrames;
    }
  }
  // Also guards the next line: moving is still null when no frame came.
  if (frames == 0) throw Failed{"no frame could be decoded"};
  moving->finish();
  preview.kind = PreviewKind::kAnimation;
}

// What a VOC file's blocks say of its end: empty when every block ends within the file. At
// most one block per four bytes of the file is looked at.
std::string voc_blocks_note(const std::string& path, const std::string& head,
                            std::uint64_t size) {
  // The signature needs only 20 bytes of head; the offset of the first block lies in the two
  // behind it.
  if (head.size() < kVocFirstBlock + 2) return "";
  std::ifstream in(path, std::ios::binary);
  std::uint64_t at = load16(head, kVocFirstBlock);
  std::string block(kVocBlockHead, '\0');
  // The type byte is read alone because the end block, type 0, has no length after it and may be
  // the file's last byte.
  while (at < size && in.seekg(static_cast<std::streamoff>(at)) && in.read(block.data(), 1)) {
    if (block[0] == 0) return "";
    if (!in.read(block.data() + 1, kVocBlockHead - 1)) break;
    const std::uint64_t length = load16(block, 1) |
                                 std::uint64_t{static_cast<unsigned char>(block[3])} << 16;
    // A block at byte 26 that claims 1000 bytes would end at 26 + 4 + 1000 = 1030; in a file of
    // 500 bytes that gives the note.
    if (at + kVocBlockHead + length > size) {
      return "a block at byte " + std::to_string(at) + " claims " + std::to_string(length) +
             " bytes, past the end of the file: the sound is what the file holds";
    }
    at += kVocBlockHead + length;
  }
  return at > size ? "the file ends inside a block's head" : "";
}

// Decoded samples into 16-bit WAV of the same rate and channels (at most two).
void preview_sound(const std::string& path, Preview& preview, const std::string& base) {
  OpenInput input(path, "voc", nullptr);
  const AVStream* stream = input->streams[0];
  Codec decoder = open_decoder(stream->codecpar->codec_id, stream->codecpar);
  const int rate = decoder->sample_rate;
  if (rate <= 0) throw Failed{"the sound has no sample rate"};
  AVChannelLayout layout;
  // More than two channels are mixed down to stereo; otherwise the output is mono.
  av_channel_layout_default(&layout, decoder->ch_layout.nb_channels >= 2 ? 2 : 1);
  SwrContext* raw_resample = nullptr;
  // Both sides have the same rate, so the resampler changes just the sample format and the
  // channels.
  check(swr_alloc_set_opts2(&raw_resample, &layout, AV_SAMPLE_FMT_S16, rate,
                            &decoder->ch_layout, decoder->sample_fmt, rate, 0, nullptr),
        "resampler");
  std::unique_ptr<SwrContext, ResampleFree> resample(raw_resample);
  check(swr_init(resample.get()), "resampler");

  AVFormatContext* raw_output = nullptr;
  const std::string wav = base + ".wav";
  check(avformat_alloc_output_context2(&raw_output, nullptr, "wav", wav.c_str()), "WAV muxer");
  Output output(raw_output);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  Codec encoder(avcodec_alloc_context3(codec));
  if (!encoder) throw Failed{"out of memory"};
  encoder->sample_rate = rate;
  encoder->sample_fmt = AV_SAMPLE_FMT_S16;
  check(av_channel_layout_copy(&encoder->ch_layout, &layout), "WAV encoder");
  encoder->time_base = {1, rate};
  check(avcodec_open2(encoder.get(), codec, nullptr), "WAV encoder");
  AVStream* out_stream = avformat_new_stream(output.get(), nullptr);
  if (!out_stream) throw Failed{"out of memory"};
  out_stream->time_base = {1, rate};
  check(avcodec_parameters_from_context(out_stream->codecpar, encoder.get()), "WAV muxer");
  OutputFile file(wav);
  output->pb = file.io();
  check(avformat_write_header(output.get(), nullptr), "WAV muxer");

  // A bound on the output from the size of the input, plus one second: a file of 1000 bytes at
  // 8000 Hz may give 1000 * 8 + 8000 = 16000 samples. It is tested between packets, so the last
  // packet may run over it.
  const std::int64_t limit = static_cast<std::int64_t>(preview.size) * kSamplesPerByte + rate;
  std::int64_t samples = 0;
  Packet packet = new_packet();
  Frame frame = new_frame();
  Frame converted = new_frame();
  // Encodes and muxes one frame; null drains the encoder, as in MovingPicture::send.
  const auto write = [&](AVFrame* pcm) {
    check(avcodec_send_frame(encoder.get(), pcm), "WAV encoder");
    Packet out = new_packet();
    while (avcodec_receive_packet(encoder.get(), out.get()) == 0) {
      av_packet_rescale_ts(out.get(), encoder->time_base, out_stream->time_base);
      out->stream_index = out_stream->index;
      check(av_interleaved_write_frame(output.get(), out.get()), "WAV muxer");
    }
  };
  while (samples < limit && av_read_frame(input.get(), packet.get()) >= 0) {
    const bool sent = avcodec_send_packet(decoder.get(), packet.get()) >= 0;
    av_packet_unref(packet.get());
    if (!sent) break;
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      // The unref gives up the last buffer and resets all the fields, so format, rate, layout and
      // count are set again before a new buffer is asked for.
      av_frame_unref(converted.get());
      converted->format = AV_SAMPLE_FMT_S16;
      converted->sample_rate = rate;
      check(av_channel_layout_copy(&converted->ch_layout, &layout), "resampler");
      converted->nb_samples = frame->nb_samples;
      check(av_frame_get_buffer(converted.get(), 0), "resampler");
      const int got = swr_convert(resample.get(), converted->data, frame->nb_samples,
                                  const_cast<const std::uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
      check(got, "resampler");
      if (got == 0) continue;
      converted->nb_samples = got;
      // The encoder's time base is 1 / rate, so the number of samples written so far is the
      // timestamp.
      converted->pts = samples;
      samples += got;
      write(converted.get());
    }
  }
  av_channel_layout_uninit(&layout);
  // Thrown before commit, so the file's destructor removes the WAV that holds nothing but a
  // header.
  if (samples == 0) throw Failed{"no sound could be decoded"};
  write(nullptr);
  check(av_write_trailer(output.get()), "WAV muxer");
  file.commit();
  // Taken from what was decoded, not from what the file claims: 16000 samples at 8000 Hz are 2
  // seconds.
  preview.seconds = static_cast<double>(samples) / rate;
  preview.kind = PreviewKind::kSound;
}

// The first byte alone would match many other files, so version and encoding must be plausible
// too. Where char is signed, bytes from 0x80 up are negative, hence the test for >= 0. Asking for
// the whole header lets preview_picture index it freely.
bool is_pcx(const std::string& head) {
  return head.size() >= kPcxHeader && head[0] == 0x0a && head[1] >= 0 && head[1] <= 5 &&
         (head[2] == 0 || head[2] == 1);
}

// The two magic numbers are those of FLI and FLC. The full header is required because
// preview_animation reads its fields without further checks.
bool is_flic(const std::string& head) {
  if (head.size() < kFlicHeader) return false;
  const unsigned magic = load16(head, kFlicMagic);
  return magic == 0xaf11 || magic == 0xaf12;
}

bool is_voc(const std::string& head) {
  return std::string_view(head).starts_with(std::string_view(kVocSignature, 20));
}

// Starts from an empty Preview, so that dimensions or colours filled in before the failure do not
// reach the page.
Preview failed_preview(std::uint64_t size, const std::string& reason) {
  Preview preview;
  preview.size = size;
  preview.reason = reason;
  return preview;
}

}  // namespace

const char* preview_kind_name(PreviewKind kind) {
  switch (kind) {
    case PreviewKind::kNone: return "none";
    case PreviewKind::kPicture: return "picture";
    case PreviewKind::kAnimation: return "animation";
    case PreviewKind::kSound: return "sound";
  }
  // Reached for a value outside the enumeration, such as a number cast to it.
  return "none";
}

// Inverse of preview_kind_name. "none" is not searched for, as it and unknown names both end at
// kNone.
PreviewKind preview_kind_from_name(const std::string& name) {
  for (PreviewKind kind : {PreviewKind::kPicture, PreviewKind::kAnimation, PreviewKind::kSound}) {
    if (name == preview_kind_name(kind)) return kind;
  }
  return PreviewKind::kNone;
}

// Files go to folder under stem, but the names put in the Preview leave the folder out. They are
// set after the writing has succeeded, so a named file is one that was written whole.
Preview make_preview(const std::string& path, const std::string& folder, const std::string& stem) {
  Preview preview;
  av_log_set_level(AV_LOG_QUIET);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) preview.size = static_cast<std::uint64_t>(st.st_size);
  // 128 bytes serve all three tests: the PCX and FLIC headers are that long and the VOC signature
  // is shorter. An unreadable file gives an empty head and falls through to the last branch.
  const std::string head = read_head(path, kPcxHeader);
  const std::string base = folder + "/" + stem;
  try {
    if (is_pcx(head)) {
      preview_picture(path, head, preview, base);
      preview.thumbnail = stem + "-thumb.png";
      preview.full = stem + "-full.png";
    } else if (is_flic(head)) {
      preview_animation(path, head, preview, base);
      preview.thumbnail = stem + "-first.png";
      preview.full = stem + "-moving.png";
    } else if (is_voc(head)) {
      preview_sound(path, preview, base);
      preview.sound = stem + ".wav";
      // A remark and no failure: a sound cut short keeps its kind and its WAV.
      preview.note = voc_blocks_note(path, head, preview.size);
    } else {
      preview.reason = "not a format the previewer reads";
    }
  } catch (const Failed& failed) {
    preview = failed_preview(preview.size, failed.reason);
  } catch (const std::bad_alloc&) {
    // Strings that hold file contents throw this rather than Failed when memory runs out. The size
    // is read from the old preview before the new one replaces it.
    preview = failed_preview(preview.size, "out of memory");
  }
  return preview;
}

}  // namespace medrefs
