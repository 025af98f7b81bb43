#!/usr/bin/env bash
# The filled DEM of drainprep against GRASS r.terraflow -s on the gorillas DEM
# (tests/data/gorillas/gorillas_dem.asc): both fills are made here, in a
# temporary folder (GRASS in a temporary XY location: r.in.gdal, r.terraflow
# -s, r.out.gdal), and the number of cells where they differ is printed (0
# expected: the filled surface is unique). Not part of the tests: GRASS is large.
#
#   bench/compare_grass_fill.sh [DEM]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dem=$(realpath "${1:-$root/tests/data/gorillas/gorillas_dem.asc}")
command -v grass >/dev/null 2>&1 || { echo "GRASS (grass-core) is not installed" >&2; exit 2; }
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target drainprep >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$dem" "$work/dem.asc"
(cd "$work" && "$root/build/bin/drainprep" -q dem.asc >/dev/null)
(cd "$work" && grass --tmp-location XY --exec bash -c \
  'r.in.gdal -o --quiet input=dem.asc output=dem && g.region raster=dem &&
   r.terraflow -s --quiet elevation=dem filled=filled memory=1000 &&
   r.out.gdal --quiet -c input=filled output=grass_filled.asc format=AAIGrid nodata=-9999' >/dev/null 2>&1)

python3 - "$work/dem.asc" "$work/dem_filled.asc" "$work/grass_filled.asc" <<'EOF'
import math, struct, sys

def grid(path):
    with open(path) as f:
        head = [next(f).split() for _ in range(6)]
        values = f.read().split()
    h = {k.lower(): v for k, v in head}
    f32 = lambda s: struct.unpack("f", struct.pack("f", float(s)))[0]
    nodata = f32(h.get("nodata_value", "-9999"))
    # GRASS's nulls come out as NaN without a no-data value: no-data too.
    return [None if math.isnan(f32(v)) or f32(v) == nodata else f32(v) for v in values]

dem, ours, grass = (grid(p) for p in sys.argv[1:4])
data = sum(v is not None for v in dem)
differ = sum(a != b for a, b in zip(ours, grass))
raised = sum(a is not None and a != d for a, d in zip(ours, dem))
print(f"data cells {data}, raised by drainprep {raised}, cells where drainprep and r.terraflow -s differ: {differ}")
sys.exit(0 if differ == 0 and len(ours) == len(grass) else 1)
EOF
