# Cross-building for Windows x86-64 with Debian's MinGW-w64 (posix threads).
# KELVRA_WINDOWS_DEPS names the prefix holding the static dependencies built
# by scripts/windows/deps.sh; CMake and pkg-config look there and in the
# MinGW root only, never at the Linux host's libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${triple}-strip CACHE FILEPATH "")

# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVRA_WINDOWS_DEPS)
if(NOT KELVRA_WINDOWS_DEPS AND DEFINED ENV{KELVRA_WINDOWS_DEPS})
  set(KELVRA_WINDOWS_DEPS $ENV{KELVRA_WINDOWS_DEPS})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${KELVRA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Otherwise pkg-config silently answers with the host's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${KELVRA_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
