#!/usr/bin/env bash
# Cross-builds kelvra.exe for Windows x86-64 into build-windows/ and packs the
# release archive beside it. Installs what is missing (MinGW-w64, Wine, nasm),
# builds the static dependencies from Debian's source packages once per set
# of source versions into a cache outside the clone
# (KELVRA_WINDOWS_DEPS_CACHE, default /var/cache/kelvra/windows-deps).
# Usage: build-windows.sh [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

ensure_packages cmake ninja-build pkg-config dpkg-dev ccache nlohmann-json3-dev googletest \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  nasm wine wine64 zip unzip

# Source packages need a deb-src twin of the Debian entries.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "setup: enabling Debian source packages"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/kelvra-deb-src.sources
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/kelvra-deb-src.list
  fi
  apt-get update -qq
fi

# zlib is pinned: the security update's source is not always downloadable.
sources=(zlib=1:1.2.13.dfsg-1 libjpeg-turbo libspng utf8proc curl)

# The prefix is named after what goes into it: the exact source versions,
# the compiler, the header-only libraries and the recipe itself.
source_versions() {
  for s in "${sources[@]}"; do
    apt-get source --print-uris -qq --only-source "$s" | grep -o "[^/']*\.dsc" | head -1
  done
}
key=$({
  source_versions
  x86_64-w64-mingw32-g++-posix --version | head -1
  dpkg-query -W -f='${Version}\n' nlohmann-json3-dev googletest
  cat scripts/windows/deps.sh cmake/mingw-w64-x86_64.cmake
} | sha256sum | cut -c1-16)
cache=${KELVRA_WINDOWS_DEPS_CACHE:-/var/cache/kelvra/windows-deps}
deps=$cache/$key
mkdir -p "$cache"
(
  flock 9
  if [ ! -f "$deps/.complete" ]; then
    echo "build-windows: building dependencies into $deps (a few minutes, once)"
    scripts/windows/deps.sh "$deps" "${sources[@]}"
  fi
) 9>"$cache/.lock"

source scripts/lib/ccache.sh
# A changed dependency prefix means a fresh configure.
if [ ! -f build-windows/build.ninja ] || ! grep -q "KELVRA_WINDOWS_DEPS:PATH=$deps\$" build-windows/CMakeCache.txt; then
  rm -rf build-windows
  cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DKELVRA_WINDOWS_DEPS:PATH="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRA_WERROR=ON -DKELVRA_LINE_TABLES_ONLY=ON \
    "${launcher[@]}" "$@" >/dev/null
fi
ninja -C build-windows --quiet
