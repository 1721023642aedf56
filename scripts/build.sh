#!/usr/bin/env bash
# Configures (once) and builds one build tree, or only the targets named
# after "--". Usage: build.sh DIR [cmake options...] [-- targets...]
# Compiles go through ccache when it is there (scripts/lib/ccache.sh).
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
source scripts/lib/ccache.sh
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "${options[@]}" >/dev/null
fi
ninja -C "$dir" --quiet "$@"
