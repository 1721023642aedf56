// The photo path of `scan`: detection, row decoding of JPEG and PNG, scaling
// and re-encoding. Inputs are padded to the size from which photos are shrunk
// (the padding is ignored by both decoders, as trailing bytes in a file are).
// Headers announcing more than a few megapixels are skipped: decoding them is
// only slow, and the pixel limit has tests of its own.
#include <cstdint>
#include <string>

#include "cli/image/codec.h"
#include "cli/image/shrink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string photo(reinterpret_cast<const char*>(data), size);
  if (auto decoder = kelvra::image::OpenDecoder(photo)) {
    if (static_cast<uint64_t>(decoder->width()) * decoder->height() > 4'000'000) return 0;
  }
  if (photo.size() < kelvra::image::kShrinkThreshold)
    photo.resize(kelvra::image::kShrinkThreshold, '\0');
  (void)kelvra::image::shrinkPhoto(photo);
  return 0;
}
