// Row-at-a-time JPEG/PNG decoding and JPEG encoding, so that shrinking a
// photo holds only a few rows of pixels at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::image {

enum class Format { kUnknown, kJpeg, kPng };

// Recognised from the leading signature bytes only.
Format DetectFormat(std::string_view bytes);

// Images with more pixels than this are refused before any pixel buffer is
// allocated (decompression bombs). 200 MP still admits the largest phone
// sensors (12240 x 16320).
inline constexpr std::uint64_t kMaxPixels = 200'000'000;

// Yields the rows of an image top to bottom as 8-bit RGBA with premultiplied
// colour; opaque images have alpha 255.
class RowDecoder {
 public:
  virtual ~RowDecoder() = default;
  int width() const { return width_; }
  int height() const { return height_; }
  // rgba: width() * 4 bytes. False once the data turns out to be damaged.
  virtual bool ReadRow(std::uint8_t* rgba) = 0;
  // After the last row: false if the rest of the file is damaged.
  virtual bool Finish() = 0;

 protected:
  int width_ = 0;
  int height_ = 0;
};

// Null when the bytes are not a JPEG or PNG whose header decodes and whose
// size is within kMaxPixels, or the codec libraries cannot be loaded. `bytes`
// must outlive the decoder.
std::unique_ptr<RowDecoder> OpenDecoder(std::string_view bytes);

// Baseline JPEG (4:2:0, standard Huffman tables) built from RGBA rows; alpha
// is ignored.
class JpegEncoder {
 public:
  virtual ~JpegEncoder() = default;
  virtual bool WriteRow(const std::uint8_t* rgba) = 0;
  // After the last row; nullopt on failure.
  virtual std::optional<std::string> Finish() = 0;
};

// Null when the encoder cannot start (e.g. a zero or oversized dimension, or
// libjpeg cannot be loaded).
std::unique_ptr<JpegEncoder> StartJpegEncoder(int width, int height, int quality);

}  // namespace kelvra::image
