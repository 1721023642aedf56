// The user's configuration folder for file-reader fuzz targets: a private
// temporary XDG_CONFIG_HOME, made once per process.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvra::fuzz {

// Replaces <config dir>/kelvra/`name` with the given bytes.
inline void WriteConfigFile(const char* name, const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::string dir = "/tmp/kelvra-fuzz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    mkdir((dir + "/kelvra").c_str(), 0700);
    return dir + "/kelvra/";
  }();
  FILE* file = std::fopen((folder + name).c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

}  // namespace kelvra::fuzz
