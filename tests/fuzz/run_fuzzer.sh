#!/usr/bin/env bash
# Runs one fuzz target for SECONDS: new inputs go to a work corpus beside the
# binary, the seeds in tests/fuzz/corpus/<name> are read only. A crash leaves
# its input as crash-* in the current directory and fails the run.
# Usage: run_fuzzer.sh BINARY SECONDS [more libFuzzer flags...]
set -euo pipefail
binary=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$binary")
work="$(dirname "$binary")/corpus/$name"
mkdir -p "$work"
symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer
dict=()
[ -f "$here/dict/$name.dict" ] && dict=(-dict="$here/dict/$name.dict")
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
  -print_final_stats=1 "${dict[@]}" "$@" "$work" "$here/corpus/$name"
