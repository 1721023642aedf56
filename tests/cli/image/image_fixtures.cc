/*
 * Makes test images in memory, encodes them as JPEG or PNG, and edits the encoded bytes to reach
 * an exact file size or to declare other dimensions. Generated pixels go through an encoder, and
 * the resulting string is what the padding and resizing functions take. Those functions patch
 * fixed PNG offsets and recompute the checksum, while for JPEG dimensions the frame header is
 * searched for. Errors from libjpeg leave by longjmp, so its calls sit in helpers that report
 * success as a bool, and the public functions own the strings and vectors.
 */
#include "image_fixtures.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include <jpeglib.h>

namespace kelvra::image::testing {
namespace {

// `mgr` must stay the first member: libjpeg hands back a pointer to it, which JumpOut casts to the
// whole struct.
struct Errors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default handler ends the process, so
// control jumps back to the setjmp in the helper.
[[noreturn]] void JumpOut(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

// Keeps libjpeg's warnings off standard error. They are still counted in num_warnings, which
// Decompress checks.
void Quiet(j_common_ptr) {}

// Writes big-endian, the byte order of PNG integers: 258 becomes 0, 0, 1, 2.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

std::uint32_t Crc(const std::string& s, std::size_t at, std::size_t len) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data() + at), static_cast<uInt>(len)));
}

// setjmp-guarded halves of EncodeJpeg/DecodeJpeg: no objects with destructors here.
bool Compress(const Image& image, int quality, unsigned char** out, unsigned long* size) {
  // Zeroed so that the destroy call after a jump is harmless even if creation itself failed.
  jpeg_compress_struct info{};
  Errors errors{};
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JumpOut;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = image.channels;
  info.in_color_space = image.channels == 1   ? JCS_GRAYSCALE
                        : image.channels == 3 ? JCS_RGB
                                              : JCS_CMYK;
  // The defaults are derived from in_color_space, so it must be set before this call; the quality
  // then adjusts the tables set here.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // The row type of libjpeg is not const, but the compressor only reads from it.
    JSAMPROW row = const_cast<std::uint8_t*>(image.at(0, static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

bool Decompress(const std::string& jpeg, Decoded* out, std::vector<std::uint8_t>* pixels) {
  jpeg_decompress_struct info{};
  Errors errors{};
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JumpOut;
  errors.mgr.output_message = Quiet;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // Reading the header picks a default output colour space, so the override has to come after it
  // and before decompression starts, which fixes the output size.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out->image.width = static_cast<int>(info.output_width);
  out->image.height = static_cast<int>(info.output_height);
  out->image.channels = 3;
  pixels->resize(static_cast<std::size_t>(info.output_width) * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        pixels->data() + static_cast<std::size_t>(info.output_scanline) * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // libjpeg fills in for damaged or truncated data and only warns, so any warning counts as a
  // failed decode.
  return errors.mgr.num_warnings == 0;
}

// Offset of the first start-of-frame marker (any SOFn), found by walking
// the marker segments so that table bytes cannot be mistaken for one.
std::size_t FindSof(const std::string& jpeg) {
  // Skips the two-byte start-of-image marker, which has no length field.
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
    const unsigned marker = static_cast<unsigned char>(jpeg[i + 1]);
    // C4, C8 and CC lie inside the SOFn range but do not start a frame.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return i;
    // The stored length counts its own two bytes but not the marker: a segment at offset 2 with
    // length 16 is followed by one at 20.
    i += 2 +
         (static_cast<unsigned char>(jpeg[i + 2]) << 8 | static_cast<unsigned char>(jpeg[i + 3]));
  }
  throw std::invalid_argument("no SOF marker");
}

}  // namespace

Image Solid(int width, int height, std::vector<std::uint8_t> sample) {
  Image image(width, height, static_cast<int>(sample.size()));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = sample[i % sample.size()];
  return image;
}

Image Quadrants(int width, int height) {
  static constexpr std::uint8_t kColours[4][3] = {
      {220, 40, 40}, {40, 200, 60}, {30, 60, 210}, {230, 210, 40}};
  Image image(width, height, 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Gives 0 and 1 for the top left and right, 2 and 3 for the bottom. With an odd size the
      // right or bottom half gets the extra pixel: width 5 splits into 2 and 3.
      const auto& c = kColours[(y >= height / 2) * 2 + (x >= width / 2)];
      std::copy(c, c + 3, image.at(x, y));
    }
  return image;
}

Image Noise(int width, int height, int channels, std::uint32_t seed) {
  Image image(width, height, channels);
  // A xorshift state of 0 would stay 0 for good, so the lowest bit is forced on. Seeds 2 and 3
  // therefore give the same image.
  std::uint32_t s = seed | 1;
  for (auto& v : image.pixels) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    v = static_cast<std::uint8_t>(s >> 24);
  }
  return image;
}

std::string EncodeJpeg(const Image& image, int quality) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = Compress(image, quality, &buffer, &size);
  std::string out = ok ? std::string(reinterpret_cast<char*>(buffer), size) : std::string();
  std::free(buffer);
  if (!ok) throw std::runtime_error("fixture JPEG encoding failed");
  return out;
}

std::string EncodePng(const Image& image, PngOptions options) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.width);
  ihdr.height = static_cast<std::uint32_t>(image.height);
  ihdr.bit_depth =
      static_cast<std::uint8_t>(options.palette ? options.palette_bits : options.bit_depth);
  ihdr.interlace_method = options.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  // Indexed by channel count; entry 0 is only a filler.
  static constexpr std::uint8_t kTypes[] = {
      0, SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, SPNG_COLOR_TYPE_TRUECOLOR,
      SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
  ihdr.color_type =
      options.palette ? std::uint8_t{SPNG_COLOR_TYPE_INDEXED} : kTypes[image.channels];

  std::vector<std::uint8_t> data;
  if (options.palette) {
    // Indices packed MSB first, each row starting on a byte.
    std::map<std::vector<std::uint8_t>, int> index;
    spng_plte plte{};
    spng_trns trns{};
    const int bits = options.palette_bits;
    const std::size_t row_bytes = (static_cast<std::size_t>(image.width) * bits + 7) / 8;
    data.assign(row_bytes * image.height, 0);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t* p = image.at(x, y);
        std::vector<std::uint8_t> key(p, p + image.channels);
        // The size is taken before the insertion, so new colours are numbered from 0 in order of
        // appearance and a known colour keeps its number. The distinct colours must fit the
        // palette depth, for example 16 at 4 bits.
        auto [it, added] = index.emplace(key, static_cast<int>(index.size()));
        if (added) {
          plte.entries[it->second] = {p[0], p[1], p[2], 0};
          trns.type3_alpha[it->second] = image.channels == 4 ? p[3] : 255;
        }
        // At 2 bits, pixel 1 starts at bit 2 and is shifted left by 8 - 2 - 2 = 4, just below
        // pixel 0.
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        data[row_bytes * y + bit / 8] |=
            static_cast<std::uint8_t>(it->second << (8 - bits - bit % 8));
      }
    plte.n_entries = static_cast<std::uint32_t>(index.size());
    spng_set_ihdr(ctx, &ihdr);
    spng_set_plte(ctx, &plte);
    if (image.channels == 4) {
      trns.n_type3_entries = plte.n_entries;
      spng_set_trns(ctx, &trns);
    }
  } else if (options.bit_depth == 16) {
    data.resize(image.pixels.size() * 2);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and the full
      // range is kept.
      const std::uint16_t v = static_cast<std::uint16_t>(image.pixels[i] * 257);
      std::memcpy(&data[2 * i], &v, 2);  // host order, as SPNG_FMT_PNG expects
    }
    spng_set_ihdr(ctx, &ihdr);
  } else {
    data = image.pixels;
    spng_set_ihdr(ctx, &ihdr);
  }
  int err = spng_encode_image(ctx, data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t len = 0;
  // Fetching the buffer passes its ownership to the caller, so it outlives the context and is
  // released with free below.
  void* buffer = err == 0 ? spng_get_png_buffer(ctx, &len, &err) : nullptr;
  spng_ctx_free(ctx);
  if (buffer == nullptr)
    throw std::runtime_error(std::string("fixture PNG encoding failed: ") + spng_strerror(err));
  std::string out(static_cast<char*>(buffer), len);
  std::free(buffer);
  return out;
}

// Fills the gap with comment segments, each at least 4 bytes long (marker and length), so a gap
// below 4 is refused, including none at all.
std::string PadJpeg(std::string jpeg, std::size_t size) {
  if (size < jpeg.size() || size - jpeg.size() < 4) throw std::invalid_argument("PadJpeg: no room");
  std::string padding;
  std::size_t need = size - jpeg.size();
  while (need > 0) {
    std::size_t segment = std::min<std::size_t>(need, 65537);  // marker + length + 65533
    // Never leave a rest too small for a segment: with 65539 to fill, a full segment would leave
    // 2, so this one takes 65535 and the last takes 4.
    if (need - segment > 0 && need - segment < 4) segment = need - 4;
    const std::size_t length = segment - 2;
    padding += "\xFF\xFE";
    padding += static_cast<char>(length >> 8);
    padding += static_cast<char>(length & 0xFF);
    padding.append(segment - 4, 'k');
    need -= segment;
  }
  jpeg.insert(2, padding);
  return jpeg;
}

std::string PadPng(std::string png, std::size_t size) {
  if (size < png.size() + 12) throw std::invalid_argument("PadPng: no room");
  // A chunk costs 12 bytes besides its data: length, type and checksum. Growing 100 bytes to 150
  // takes 38 data bytes.
  const std::size_t length = size - png.size() - 12;
  std::string chunk(8, '\0');
  Put32(chunk, 0, static_cast<std::uint32_t>(length));
  chunk.replace(4, 4, "kpAd");  // ancillary, private, safe to copy
  chunk.append(length, 'k');
  chunk.append(4, '\0');
  // The checksum covers the type and the data but not the length field.
  Put32(chunk, 8 + length, Crc(chunk, 4, 4 + length));
  png.insert(33, chunk);  // signature (8) + IHDR chunk (25)
  return png;
}

Decoded DecodeJpeg(const std::string& jpeg) {
  Decoded out;
  out.ok = Decompress(jpeg, &out, &out.image.pixels);
  // `ok` is tested first because FindSof throws when there is no frame marker. C0 marks a baseline
  // frame.
  out.baseline = out.ok && static_cast<unsigned char>(jpeg[FindSof(jpeg) + 1]) == 0xC0;
  return out;
}

std::string WithJpegSize(std::string jpeg, int width, int height) {
  // After the marker come a two-byte length and one byte of precision, then height before width,
  // two bytes each. The compressed data stays as it was, so only the declared size changes.
  const std::size_t sof = FindSof(jpeg);
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

std::string WithPngSize(std::string png, std::uint32_t width, std::uint32_t height) {
  Put32(png, 16, width);
  Put32(png, 20, height);
  // The checksum at 29 covers 17 bytes from offset 12, the IHDR type and its 13 data bytes;
  // without the update a decoder would reject the header for its checksum, not its size.
  Put32(png, 29, Crc(png, 12, 17));
  return png;
}

}  // namespace kelvra::image::testing
