/*
 * Fills the codec table by opening both shared libraries and looking up each listed function by
 * name; one missing library or symbol fails the whole binding.
 */
#include "cli/image/codec_api.h"
#include "platform/dynamic_library.h"

namespace kelvra::image {

namespace {

// The ABIs of the headers the program is built with.
constexpr char kJpegLibrary[] = "libjpeg.so.62";
constexpr char kSpngLibrary[] = "libspng.so.0";

}  // namespace

bool BindCodecs(CodecApi& api) {
  auto jpeg = platform::OpenLibrary(kJpegLibrary);
  auto spng = platform::OpenLibrary(kSpngLibrary);
  if (!jpeg || !spng) return false;
  bool ok = true;
// The list entry serves as both field name and symbol string. After a missing symbol ok stays
// false, though the remaining lookups still run.
#define KELVRA_CODEC_BIND(library, name)                                                    \
  api.name = reinterpret_cast<decltype(api.name)>(platform::LibrarySymbol(library, #name)); \
  ok = ok && api.name != nullptr;
#define KELVRA_JPEG_BIND(name) KELVRA_CODEC_BIND(*jpeg, name)
#define KELVRA_SPNG_BIND(name) KELVRA_CODEC_BIND(*spng, name)
  KELVRA_JPEG_FUNCTIONS(KELVRA_JPEG_BIND)
  KELVRA_SPNG_FUNCTIONS(KELVRA_SPNG_BIND)
#undef KELVRA_SPNG_BIND
#undef KELVRA_JPEG_BIND
#undef KELVRA_CODEC_BIND
  return ok;
}

}  // namespace kelvra::image
