// Shared libraries loaded while the program runs.
#pragma once

#include "base/error.h"

namespace kelvra::platform {

// Loads the shared library `name` with its symbols kept to itself and bound
// when first called; an error carries the loader's reason. Never unloaded.
Result<void*> OpenLibrary(const char* name);

// The address of `symbol` in a library from OpenLibrary, or null.
void* LibrarySymbol(void* library, const char* symbol);

}  // namespace kelvra::platform
