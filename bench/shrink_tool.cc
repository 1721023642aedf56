// Benchmark driver: file -> shrinkPhoto -> file, nothing else, so its time
// and memory are those of the shrink itself plus reading and writing.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/image/shrink.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string photo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string out = kelvra::image::shrinkPhoto(photo);
  std::ofstream file(argv[2], std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file.flush()) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
