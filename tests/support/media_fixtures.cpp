/*
 * Makes small pictures, sounds and animations for tests, as the bytes of whole files. PCX and VOC
 * go through the FFmpeg encoders, while FLIC is put together by hand from nested chunks. Pictures
 * and animations share one pixel pattern, varied by a seed, so equal arguments draw equal images.
 * The PCX and VOC builders report failure as an empty string, which write_media in turn refuses,
 * so a caller can pass the bytes straight on and check one result.
 */
#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace medrefs {
namespace {

// FLIC: a 128-byte file header; each frame a 16-byte chunk header followed by its sub-chunks,
// each a 6-byte header (size, type) and its data.
constexpr unsigned kFlcMagic = 0xaf12, kFliMagic = 0xaf11;
constexpr unsigned kFrameType = 0xf1fa;
constexpr unsigned kColour256 = 4, kColour64 = 11, kByteRun = 15;
constexpr std::size_t kFileHeader = 128, kFirstFrameAt = 80;

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}
// Overwrites a field in place, for values known only once the rest is built; the four bytes must
// already exist.
void set32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

std::string chunk(unsigned type, const std::string& data) {
  std::string out;
  std::string body = data;
  // Chunks keep an even length, and the pad byte counts in the size: 5 bytes of data give 6 + 6 =
  // 12.
  if (body.size() % 2) body += '\0';
  put32(out, static_cast<std::uint32_t>(6 + body.size()));
  put16(out, type);
  return out + body;
}

// Diagonal steps 8 pixels wide, which move 4 pixels to the left with each frame. Neighbouring
// seeds differ by 37 in every pixel.
unsigned char pixel(int x, int y, int frame, int seed) {
  return static_cast<unsigned char>(((x + frame * 4) / 8 + y / 8 + seed * 37) % 256);
}

std::string frame_chunk(int width, int height, int frame, int seed, bool fli) {
  std::string chunks;
  int count = 0;
  // Only the first frame carries colours; the later ones go on using them.
  if (frame == 0) {
    std::string colours;
    put16(colours, 1);    // one packet
    colours += '\0';      // skip no colours
    colours += '\0';      // 256 of them
    // FLI colours have 6 bits a channel and FLC colours 8, so the values wrap at 64 or 256.
    const int top = fli ? 63 : 255;
    for (int i = 0; i < 256; ++i) {
      colours += static_cast<char>((i * 7 + seed * 11) % (top + 1));
      colours += static_cast<char>((i * 3) % (top + 1));
      colours += static_cast<char>((255 - i) % (top + 1));
    }
    chunks += chunk(fli ? kColour64 : kColour256, colours);
    ++count;
  }
  std::string runs;
  for (int y = 0; y < height; ++y) {
    runs += '\0';  // the packet count, unused
    for (int x = 0; x < width;) {
      const unsigned char value = pixel(x, y, frame, seed);
      // In this chunk a positive count means one value repeated, and the count is a signed byte,
      // hence the limit of 127. A row 20 pixels wide in frame 0 becomes runs of 8, 8 and 4.
      int run = 1;
      while (x + run < width && run < 127 && pixel(x + run, y, frame, seed) == value) ++run;
      runs += static_cast<char>(run);
      runs += static_cast<char>(value);
      x += run;
    }
  }
  chunks += chunk(kByteRun, runs);
  ++count;
  std::string out;
  put32(out, static_cast<std::uint32_t>(16 + chunks.size()));
  put16(out, kFrameType);
  put16(out, static_cast<unsigned>(count));
  out += std::string(8, '\0');  // delay, reserved, width, height: unused
  return out + chunks;
}

// The FFmpeg free functions take the address of a pointer and set it to null; here that is the
// deleter's own parameter.
struct CodecFree { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketFree { void operator()(AVPacket* p) const { av_packet_free(&p); } };

std::string read_file(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

}  // namespace

std::string pcx_bytes(int width, int height, int seed) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCX);
  if (!codec) return "";
  std::unique_ptr<AVCodecContext, CodecFree> encoder(avcodec_alloc_context3(codec));
  encoder->width = width;
  encoder->height = height;
  encoder->pix_fmt = AV_PIX_FMT_PAL8;
  encoder->time_base = {1, 1};
  if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return "";
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_PAL8;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return "";
  for (int y = 0; y < height; ++y) {
    // Rows are linesize bytes apart, which may be more than width because of alignment.
    for (int x = 0; x < width; ++x) frame->data[0][y * frame->linesize[0] + x] = pixel(x, y, 0, seed);
  }
  auto* palette = reinterpret_cast<std::uint32_t*>(frame->data[1]);
  for (std::uint32_t i = 0; i < 256; ++i) {
    // The palette of a PAL8 frame is the second plane: 256 words with alpha on top, then red,
    // green and blue.
    palette[i] = 0xff000000u | ((i * 5 + static_cast<std::uint32_t>(seed) * 29) % 256) << 16 |
                 (i * 2 % 256) << 8 | (255 - i);
  }
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  // One frame must give its packet at once: an encoder that held it back would return an error
  // code here, and the result would be empty.
  if (avcodec_send_frame(encoder.get(), frame.get()) < 0 ||
      avcodec_receive_packet(encoder.get(), packet.get()) < 0) {
    return "";
  }
  return std::string(reinterpret_cast<const char*>(packet->data),
                     static_cast<std::size_t>(packet->size));
}

std::string voc_bytes(double seconds, int rate, int seed) {
  // The muxer is given a path to write to, so the sound passes through a temporary file. mkstemp
  // fills in the X's, so name must be a writable array; the file it creates holds the name until
  // avio_open opens it again.
  char name[] = "/tmp/medrefs-voc-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "";
  close(fd);
  AVFormatContext* output = nullptr;
  std::string bytes;
  if (avformat_alloc_output_context2(&output, nullptr, "voc", name) >= 0) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_U8);
    std::unique_ptr<AVCodecContext, CodecFree> encoder(avcodec_alloc_context3(codec));
    encoder->sample_rate = rate;
    encoder->sample_fmt = AV_SAMPLE_FMT_U8;
    av_channel_layout_default(&encoder->ch_layout, 1);
    encoder->time_base = {1, rate};
    AVStream* stream = avformat_new_stream(output, nullptr);
    const long total = std::lround(seconds * rate);
    // The order matters: the stream's parameters come from the opened encoder, and the header
    // needs both them and the open file. The first failure skips the rest.
    bool ok = avcodec_open2(encoder.get(), codec, nullptr) >= 0 &&
              avcodec_parameters_from_context(stream->codecpar, encoder.get()) >= 0 &&
              avio_open(&output->pb, name, AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(output, nullptr) >= 0;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    // One second at 11025 Hz goes out as blocks of 4096, 4096 and 2833 samples.
    for (long at = 0; ok && at < total; at += 4096) {
      const int count = static_cast<int>(std::min<long>(4096, total - at));
      std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
      frame->format = AV_SAMPLE_FMT_U8;
      frame->sample_rate = rate;
      av_channel_layout_default(&frame->ch_layout, 1);
      frame->nb_samples = count;
      frame->pts = at;
      ok = av_frame_get_buffer(frame.get(), 0) >= 0;
      for (int i = 0; ok && i < count; ++i) {
        // Time counts from the start of the sound, not of the block, so the wave runs on across
        // block edges.
        const double t = static_cast<double>(at + i) / rate;
        // Values stay between 68 and 188, inside a byte; seed 0 sounds at 220 Hz, seed 2 at 300
        // Hz.
        frame->data[0][i] = static_cast<std::uint8_t>(
            128 + 60 * std::sin(t * 2 * M_PI * (220.0 + 40 * seed)));
      }
      ok = ok && avcodec_send_frame(encoder.get(), frame.get()) >= 0;
      while (ok && avcodec_receive_packet(encoder.get(), packet.get()) == 0) {
        packet->stream_index = 0;
        // Writing the header may change the stream's time base, so packet times are converted from
        // the encoder's.
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        ok = av_interleaved_write_frame(output, packet.get()) >= 0;
      }
    }
    ok = ok && av_write_trailer(output) >= 0;
    // Closing flushes what is still buffered, so it must come before the file is read back. It
    // also happens after a failed write.
    if (output->pb) avio_closep(&output->pb);
    if (ok) bytes = read_file(name);
  }
  avformat_free_context(output);
  std::remove(name);
  return bytes;
}

std::string flic_bytes(int width, int height, int frames, int seed, bool fli, int delay_ms) {
  std::string out;
  put32(out, 0);  // the file's size, set below
  put16(out, fli ? kFliMagic : kFlcMagic);
  put16(out, static_cast<unsigned>(frames));
  put16(out, static_cast<unsigned>(width));
  put16(out, static_cast<unsigned>(height));
  put16(out, 8);  // bits per pixel
  put16(out, 3);  // flags
  // The delay between frames: FLI counts in 1/70 s, FLC in milliseconds.
  put32(out, static_cast<std::uint32_t>(fli ? std::max(1, delay_ms * 70 / 1000) : delay_ms));
  // The fields so far take 20 bytes; zeros fill the header up to 128.
  out.resize(kFileHeader, '\0');
  if (!fli) set32(out, kFirstFrameAt, static_cast<std::uint32_t>(kFileHeader));
  for (int f = 0; f < frames; ++f) out += frame_chunk(width, height, f, seed, fli);
  // Must come last, when every frame has been added.
  set32(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

bool write_media(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that it runs even after a short write, and its result reveals data that
  // could not be flushed. Empty bytes give false although the file now exists.
  return std::fclose(file) == 0 && ok && !bytes.empty();
}

}  // namespace medrefs
