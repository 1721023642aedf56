#!/usr/bin/env bash
# Builds the static Windows libraries kelvra.exe links, from Debian's own
# source packages, into a prefix outside the clone. Usage:
#   deps.sh PREFIX SOURCE...   (SOURCE: "package" or "package=version")
# Run by build-windows.sh, which chooses PREFIX from the source versions so a
# finished prefix is reused. Builds run niced: the machine is shared.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
shift
toolchain=$here/../../cmake/mingw-w64-x86_64.cmake
triple=x86_64-w64-mingw32
jobs=$(nproc)
work=$prefix.work
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/lib/pkgconfig" "$prefix/include"
cd "$work"

# One package at a time: a failed download must not stop the others silently.
for source in "$@"; do
  apt-get source -qq --only-source "$source" >/dev/null 2>apt-source.log || {
    cat apt-source.log >&2
    echo "windows deps: apt-get source $source failed" >&2
    exit 1
  }
done

quiet() {
  local log=$work/$1.log
  shift
  if ! nice -n 10 "$@" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "windows deps: failed: $*" >&2
    exit 1
  fi
}

cmake_dep() {
  local name=$1 dir=$2
  shift 2
  quiet "$name-configure" cmake -S "$dir" -B "$work/$name-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKELVRA_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  quiet "$name-build" ninja -C "$work/$name-build" -j "$jobs" install
}

# zlib: its own configure (the Debian source has no win32/ folder).
(cd zlib-*/ && quiet zlib-configure env CHOST=$triple CC=$triple-gcc-posix AR=$triple-ar \
  RANLIB=$triple-ranlib CFLAGS=-O2 ./configure --static --prefix="$prefix" &&
  quiet zlib-build make -j "$jobs" libz.a && quiet zlib-install make install)

cmake_dep libjpeg-turbo "$(echo libjpeg-turbo-*/)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_SIMD=ON -DWITH_TURBOJPEG=OFF -DCMAKE_ASM_NASM_COMPILER=nasm

cmake_dep utf8proc "$(echo utf8proc-*/)" -DUTF8PROC_INSTALL=ON

# libspng: its CMake cannot build a static library alone; one file is enough.
spng=$(echo libspng-*/)
quiet spng-compile nice -n 10 $triple-gcc-posix -O2 -DSPNG_STATIC -I"$prefix/include" \
  -c "$spng/spng/spng.c" -o spng.o
quiet spng-archive $triple-ar rcs "$prefix/lib/libspng.a" spng.o
cp "$spng/spng/spng.h" "$prefix/include/"

# curl: Schannel as its only TLS backend (the system's certificate store),
# HTTP only, nothing else loaded.
cmake_dep curl "$(echo curl-*/)" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_WIN32_IDN=ON -DENABLE_UNICODE=ON -DCURL_ZLIB=ON \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none

# GoogleTest, for the unit tests as Windows programs.
cmake_dep googletest /usr/src/googletest -Dgtest_disable_pthreads=OFF

# Header-only nlohmann-json: its package config moved beside a folder that
# holds only its headers (adding /usr/include would pull in Linux headers).
ln -s /usr/include/nlohmann "$prefix/include/nlohmann"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

# pkg-config files for static use: libspng writes none, utf8proc's asks for
# its DLL exports.
write_pc() {
  printf 'prefix=%s\nName: %s\nDescription: %s\nVersion: 0\nCflags: -I${prefix}/include %s\nLibs: -L${prefix}/lib %s\n' \
    "$prefix" "$1" "$1" "$3" "$2" >"$prefix/lib/pkgconfig/$1.pc"
}
write_pc spng "-lspng -lz" "-DSPNG_STATIC"
write_pc libutf8proc "-lutf8proc" "-DUTF8PROC_STATIC"

cd /
rm -rf "$work"
touch "$prefix/.complete"
