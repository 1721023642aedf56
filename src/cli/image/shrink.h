// Preparing a photo for upload: shrinking large ones and Base64 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvra::image {

// Photos shorter than this are sent as they are, without being decoded.
inline constexpr std::size_t kShrinkThreshold = 1u << 20;
// The longer side of a shrunk photo.
inline constexpr int kMaxSide = 1600;
inline constexpr int kJpegQuality = 85;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The size a width x height photo is scaled to: the longer side becomes
// kMaxSide when it is longer than that (each side is multiplied by
// kMaxSide / longer side in double precision and truncated), otherwise the
// size is kept; photos are never enlarged.
Size ShrinkTarget(int width, int height);

// Returns the bytes to send for a photo: a baseline JPEG (quality 85) of the
// photo Catmull-Rom scaled to ShrinkTarget, when the photo is at least
// kShrinkThreshold long, decodes as JPEG or PNG, and the JPEG comes out
// shorter; in every other case the photo itself.
std::string shrinkPhoto(std::string_view photo);

// RFC 4648 standard alphabet with "=" padding and no line breaks.
std::string Base64Encode(std::string_view bytes);

}  // namespace kelvra::image
