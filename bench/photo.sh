#!/usr/bin/env bash
# Photo shrinking (decode, Catmull-Rom to a 1600-pixel longer side, JPEG
# quality 85) beside its peers, in one run: median wall time of 10 runs
# (hyperfine) and peak RSS (GNU time) of kelvra's shrink, libvips,
# ImageMagick and Go's x/image/draw, with libjpeg-turbo's decode and encode
# alone as the floor. Ratios are against vips.
#
# Environment: PEERS (default /work/shared/peers) holds gen-photos.sh and
# goshrink/; PHOTOS names a folder to keep the generated inputs in (they take
# a minute to make); SHRINK_TOOL uses an already built kelvra_shrink_tool.
set -euo pipefail
cd "$(dirname "$0")/.."
peers=${PEERS:-/work/shared/peers}

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
[ -x /usr/bin/convert ] || missing+=(imagemagick)
command -v vips >/dev/null || missing+=(libvips-tools)
command -v go >/dev/null || missing+=(golang-go)
[ -d /usr/share/gocode/src/golang.org/x/image ] || missing+=(golang-golang-x-image-dev)
command -v djpeg >/dev/null || missing+=(libjpeg-turbo-progs)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -n "${SHRINK_TOOL:-}" ]; then
  shrink=$SHRINK_TOOL
else
  ./scripts/build.sh build-bench -DKELVRA_BENCH=ON -DKELVRA_TESTS=OFF
  shrink=$PWD/build-bench/bench/kelvra_shrink_tool
fi

set -f  # commands below are split on spaces, never globbed (vips options use [ ])
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
photos=${PHOTOS:-$scratch/photos}
"$peers/gen-photos.sh" "$photos" >/dev/null
(cd "$peers/goshrink" && GO111MODULE=off GOPATH=/usr/share/gocode go build -o "$scratch/goshrink" .)

for input in "$photos"/p6000x4000.jpg "$photos"/p4000x3000.jpg "$photos"/p1200x900.png; do
  name=$(basename "$input")
  longer=$(python3 -c "import sys; print(max(int(v) for v in sys.argv[1:]))" \
    "$(vipsheader -f width "$input")" "$(vipsheader -f height "$input")")
  scale=$(python3 -c "import sys; n = int(sys.argv[1]); print(1600 / n if n > 1600 else 1)" "$longer")
  out=$scratch/out
  labels=(kelvra vips ImageMagick "Go x/image")
  cmds=(
    "$shrink $input $out-kelvra.jpg"
    "vips resize $input $out-vips.jpg[Q=85] $scale --kernel cubic"
    "/usr/bin/convert $input -filter Catrom -resize 1600x1600> -quality 85 $out-magick.jpg"
    "$scratch/goshrink $input $out-go.jpg"
  )
  # The floor: decoding the input alone (JPEG only) and encoding the
  # already scaled picture alone.
  "$shrink" "$input" "$out-kelvra.jpg"
  djpeg -outfile "$scratch/scaled.ppm" "$out-kelvra.jpg"
  if [[ $name == *.jpg ]]; then
    labels+=("djpeg (decode only)")
    cmds+=("djpeg -outfile /dev/null $input")
  fi
  labels+=("cjpeg (encode only)")
  cmds+=("cjpeg -quality 85 -outfile /dev/null $scratch/scaled.ppm")

  hyperfine -N --warmup 2 --runs 10 --export-json "$scratch/times.json" "${cmds[@]}" >/dev/null 2>&1
  : >"$scratch/rss"
  for cmd in "${cmds[@]}"; do
    # shellcheck disable=SC2086
    /usr/bin/time -f '%M' -o "$scratch/one" $cmd >/dev/null 2>&1
    tail -1 "$scratch/one" >>"$scratch/rss"
  done

  echo
  echo "$name ($(stat -c %s "$input") bytes) -> longer side 1600 if larger"
  python3 - "$scratch/times.json" "$scratch/rss" "$out" "${labels[@]}" <<'PY'
import json, os, sys
times = [r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"]]
rss = [int(line) / 1024 for line in open(sys.argv[2])]
out, labels = sys.argv[3], sys.argv[4:]
files = {"kelvra": "kelvra", "vips": "vips", "ImageMagick": "magick", "Go x/image": "go"}
vips = times[labels.index("vips")]
print(f'{"tool":<22}{"median ms":>10}{"vs vips":>9}{"peak RSS MB":>13}{"output bytes":>14}')
for label, t, r in zip(labels, times, rss):
    f = f"{out}-{files[label]}.jpg" if label in files else None
    size = str(os.path.getsize(f)) if f and os.path.exists(f) else "-"
    print(f"{label:<22}{t:>10.1f}{t / vips:>8.2f}x{r:>13.1f}{size:>14}")
PY
done
