/*
 * Parses through strtod_l with one "C" locale object, created on the first call and then reused.
 */
#include <clocale>
#include <cstdlib>

#include "platform/c_number.h"

namespace kelvra::platform {

double StrtodC(const char* text) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(text, nullptr, cLocale);
}

}  // namespace kelvra::platform
