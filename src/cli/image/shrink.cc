#include "cli/image/shrink.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "cli/image/codec.h"
#include "cli/image/resample.h"

namespace kelvra::image {
namespace {

// Decodes, scales and re-encodes one row at a time, so memory holds the
// compressed input and output plus a filter's height of rows, never the
// whole decoded image.
//
// The scaled image is the photo drawn onto a fully transparent canvas. The
// decoders hand over premultiplied colour, which the filter keeps
// premultiplied, and JPEG has no alpha: the colour channels are encoded as
// they are and alpha is dropped, so translucent pixels come out as if laid
// over black. Opaque photos are unaffected.
std::optional<std::string> Reencode(std::string_view photo) {
  auto decoder = OpenDecoder(photo);
  if (!decoder) return std::nullopt;
  const int width = decoder->width();
  const int height = decoder->height();
  const Size target = ShrinkTarget(width, height);
  // A sliver such as 3000 x 1 would scale to no rows at all; JPEG cannot say that.
  if (target.width < 1 || target.height < 1) return std::nullopt;
  auto encoder = StartJpegEncoder(target.width, target.height, kJpegQuality);
  if (!encoder) return std::nullopt;

  Resampler resampler(width, height, target.width, target.height);
  std::vector<std::uint8_t> in(static_cast<std::size_t>(width) * 4);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(target.width) * 4);
  for (int y = 0; y < height; ++y) {
    if (!decoder->ReadRow(in.data())) return std::nullopt;
    resampler.PushRow(in.data());
    while (resampler.PopRow(out.data()))
      if (!encoder->WriteRow(out.data())) return std::nullopt;
  }
  if (!decoder->Finish()) return std::nullopt;
  return encoder->Finish();
}

}  // namespace

Size ShrinkTarget(int width, int height) {
  const int longer = std::max(width, height);
  if (longer <= kMaxSide) return {width, height};
  const double factor = static_cast<double>(kMaxSide) / longer;
  return {static_cast<int>(width * factor), static_cast<int>(height * factor)};
}

std::string shrinkPhoto(std::string_view photo) {
  if (photo.size() < kShrinkThreshold) return std::string(photo);
  std::optional<std::string> jpeg;
  try {
    jpeg = Reencode(photo);
  } catch (const std::bad_alloc&) {
    // Failing to shrink is not an error: the photo goes as it is.
  }
  if (jpeg && jpeg->size() < photo.size()) return *std::move(jpeg);
  return std::string(photo);
}

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out((n + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    const std::uint32_t v =
        (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  if (const std::size_t rest = n - i; rest > 0) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace kelvra::image
