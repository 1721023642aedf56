// Small generated images for the photo-shrinking tests, encoded and decoded
// with libjpeg and libspng directly so the fixtures do not depend on the code
// under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra::image::testing {

// Interleaved 8-bit samples: 1 channel grey, 2 grey + alpha, 3 RGB, 4 RGBA
// (PNG) or CMYK (JPEG).
struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;

  Image() = default;
  Image(int w, int h, int c)
      : width(w), height(h), channels(c), pixels(static_cast<std::size_t>(w) * h * c) {}
  std::uint8_t* at(int x, int y) {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
};

Image Solid(int width, int height, std::vector<std::uint8_t> sample);
// Four flat quadrants (top-left, top-right, bottom-left, bottom-right), RGB.
Image Quadrants(int width, int height);
// Deterministic uniform noise.
Image Noise(int width, int height, int channels, std::uint32_t seed);

// Baseline JPEG; 4-channel images are written as Adobe CMYK.
std::string EncodeJpeg(const Image& image, int quality);

struct PngOptions {
  int bit_depth = 8;  // 16 widens every sample (v * 257)
  bool interlaced = false;
  bool palette = false;  // RGB(A) images only; colours must fit 256 entries
  int palette_bits = 8;
};
std::string EncodePng(const Image& image, PngOptions options = {});

// Grows a JPEG to exactly `size` bytes with comment segments after SOI, or a
// PNG with a private ancillary chunk after IHDR. Decoders skip both.
std::string PadJpeg(std::string jpeg, std::size_t size);
std::string PadPng(std::string png, std::size_t size);

struct Decoded {
  bool ok = false;
  bool baseline = false;  // SOF0
  Image image;            // RGB
};
Decoded DecodeJpeg(const std::string& jpeg);

// Overwrites the frame size in the SOF marker of a JPEG / the IHDR of a PNG.
std::string WithJpegSize(std::string jpeg, int width, int height);
std::string WithPngSize(std::string png, std::uint32_t width, std::uint32_t height);

}  // namespace kelvra::image::testing
