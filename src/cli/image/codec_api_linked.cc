/*
 * Points each table entry at the function linked into the program, so binding always succeeds.
 */
#include "cli/image/codec_api.h"

namespace kelvra::image {

bool BindCodecs(CodecApi& api) {
#define KELVRA_CODEC_LINK(name) api.name = &::name;
  KELVRA_JPEG_FUNCTIONS(KELVRA_CODEC_LINK)
  KELVRA_SPNG_FUNCTIONS(KELVRA_CODEC_LINK)
#undef KELVRA_CODEC_LINK
  return true;
}

}  // namespace kelvra::image
