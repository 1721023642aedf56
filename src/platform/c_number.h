// Reading numbers the same way whatever locale the process runs in.
#pragma once

namespace kelvra::platform {

// strtod in the "C" locale ("." is the decimal point): the correctly rounded
// value of a decimal or hexadecimal ("0x1.8p3") floating-point text, ±HUGE_VAL
// when it overflows.
double StrtodC(const char* text);

}  // namespace kelvra::platform
