#!/usr/bin/env bash
# Makes the README's pictures of the bundled example in docs/ from the ones
# run-example.sh draws (it runs it first):
#   docs/quicklook-volcano.png               the cell index (dsr_in.txt)
#   docs/quicklook-volcano-ridges.png        the ridge crests (dsr_uniform.txt)
#   docs/quicklook-volcano-accumulation.png  the accumulation (dsr_uniform.txt)
#   docs/quicklook-gorillas-accumulation.png the accumulation of the raw GeoTIFF
#                                            DEM's run (drainprep, then drainsort)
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
pictures+=("build/example/gorillas/quicklook/DSaccumGrid_gorillas.png:docs/quicklook-gorillas-accumulation.png")
if [[ -f $from/quicklook-uniform/DSaccumGrid_uniform.png ]]; then
  pictures+=("$from/quicklook-uniform/DSaccumGrid_uniform.png:docs/quicklook-volcano-accumulation.png")
else
  echo "readme-pictures: no accumulation picture: this drainsort has no --accumulation" >&2
fi
for pair in "${pictures[@]}"; do
  src=${pair%%:*} dst=${pair#*:}
  cp "$src" "$dst"
  size=$(stat -c %s "$dst")
  if (( size >= 200000 )); then
    # A dense picture is brought under 200 kB with a palette of 256 colours
    # (Pillow, which matplotlib brings with it).
    /usr/bin/python3 -c 'import sys; from PIL import Image
Image.open(sys.argv[1]).convert("RGB").quantize(colors=256, method=Image.Quantize.MEDIANCUT).save(sys.argv[1], optimize=True)' "$dst"
    size=$(stat -c %s "$dst")
  fi
  (( size < 200000 )) || { echo "readme-pictures: $dst is $size bytes, not under 200 kB" >&2; exit 1; }
  echo "$dst: $size bytes"
done
