#!/usr/bin/env bash
# Makes the README's pictures of the bundled example in docs/ from the ones
# run-example.sh draws (it runs it first):
#   docs/quicklook-volcano.png               the cell index (dsr_in.txt)
#   docs/quicklook-volcano-ridges.png        the ridge crests (dsr_uniform.txt)
#   docs/quicklook-volcano-accumulation.png  the accumulation (dsr_uniform.txt),
#                                            once drainsort has --accumulation
# Each must stay under 200 kB; drawn without matplotlib they are refused.
set -euo pipefail
cd "$(dirname "$0")/.."
./run-example.sh >build/readme-pictures.log 2>&1 || { cat build/readme-pictures.log; exit 1; }
from=build/example/volcano
if head -1 "$from/quicklook/legend.txt" | grep -q '^GDAL-only'; then
  echo "readme-pictures: the pictures were drawn without matplotlib; install python3-matplotlib" >&2
  exit 1
fi
pictures=("$from/quicklook/DScelindxGrid_real.png:docs/quicklook-volcano.png"
          "$from/quicklook-uniform/DSridge_crest_uniform.png:docs/quicklook-volcano-ridges.png")
if [[ -f $from/quicklook-uniform/DSaccumGrid_uniform.png ]]; then
  pictures+=("$from/quicklook-uniform/DSaccumGrid_uniform.png:docs/quicklook-volcano-accumulation.png")
else
  echo "readme-pictures: no accumulation picture: this drainsort has no --accumulation" >&2
fi
for pair in "${pictures[@]}"; do
  src=${pair%%:*} dst=${pair#*:}
  size=$(stat -c %s "$src")
  (( size < 200000 )) || { echo "readme-pictures: $src is $size bytes, not under 200 kB" >&2; exit 1; }
  cp "$src" "$dst"
  echo "$dst: $size bytes"
done
