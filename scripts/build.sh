#!/usr/bin/env bash
# Configures (once) and builds one build tree, or only the targets named
# after "--". Usage: build.sh DIR [cmake options...] [-- targets...]
# Compiles go through ccache when it is there; its cache lives outside the
# clone (KELVRA_CCACHE_DIR), so fresh clones and other work trees reuse it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
[ $# -gt 0 ] && shift  # the "--"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${KELVRA_CCACHE_DIR:-/var/cache/kelvra/ccache}
  export CCACHE_BASEDIR=$(dirname "$PWD")
  export CCACHE_NOHASHDIR=1
  mkdir -p "$CCACHE_DIR"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "${options[@]}" >/dev/null
fi
ninja -C "$dir" --quiet "$@"
