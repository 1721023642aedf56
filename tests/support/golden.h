// Expected outputs kept as reviewed files under tests/golden/.
#pragma once

#include <string>

namespace kelvra::testing {

// The text of tests/golden/`name`; throws when there is no such file. With
// KELVRA_UPDATE_GOLDEN set in the environment, `actual` is written there first,
// so a changed layout is regenerated once and reviewed in the diff.
std::string Golden(const std::string& name, const std::string& actual);

}  // namespace kelvra::testing
