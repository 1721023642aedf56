/*
 * Wraps the dlopen family, turning a failed load into an error.
 */
#include <dlfcn.h>

#include "platform/dynamic_library.h"

namespace kelvra::platform {

Result<void*> OpenLibrary(const char* name) {
  void* lib = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
  // dlerror describes the latest failure, so it is read at once.
  if (lib == nullptr) return Fail(dlerror());
  return lib;
}

void* LibrarySymbol(void* library, const char* symbol) {
  return dlsym(library, symbol);
}

}  // namespace kelvra::platform
