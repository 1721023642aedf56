# Sourced by the build scripts: when ccache is there, points it at the cache
# outside the clone (KELVRA_CCACHE_DIR), so fresh clones and other work trees
# reuse it, and sets `launcher` to the CMake options that compile through it.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${KELVRA_CCACHE_DIR:-/var/cache/kelvra/ccache}
  export CCACHE_BASEDIR=$(dirname "$PWD")
  export CCACHE_NOHASHDIR=1
  mkdir -p "$CCACHE_DIR"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
