#!/usr/bin/env bash
# drainsort --accumulation against GRASS r.watershed's own accumulation (not
# CI: GRASS is large). On a filled DEM, r.watershed -s gives D8 directions and
# an accumulation; drainsort with D8 weights (exponent above 20) on those very
# directions must give the same accumulation on every cell where GRASS's value
# is positive (the cells GRASS knows receive nothing from outside the region).
#
#   bench/compare_grass_accumulation.sh [FILLED_DEM.asc]
#
# Default DEM: tests/data/gorillas/gorillas_filled.asc. Prints the counts.
# Needs GRASS GIS (grass-core), GDAL's tools and Python bindings.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dem=$(realpath "${1:-tests/data/gorillas/gorillas_filled.asc}")
command -v grass >/dev/null || { echo "GRASS GIS is not installed (apt-get install grass-core)" >&2; exit 3; }
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target drainsort >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/grass_acc.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cd "$work"

# GRASS: import, r.watershed -s (single flow direction), export.
grass --tmp-location XY --exec bash -c "
  set -e
  r.in.gdal -o input='$dem' output=dem --quiet
  g.region raster=dem
  r.watershed -s elevation=dem drainage=drain accumulation=accum --quiet
  r.out.gdal -c input=drain output='$work/dir_grass.tif' format=GTiff type=Int16 nodata=-9999 --quiet
  r.out.gdal -c input=accum output='$work/acc_grass.tif' format=GTiff type=Float64 nodata=-9999 --quiet
" >/dev/null 2>&1

# r.watershed's codes (1..8, 45 degrees each counter-clockwise from north-east;
# negative where flow leaves the region) as power-of-two codes, and the
# accumulation as an ASCII grid.
/usr/bin/python3 - <<'EOF'
from osgeo import gdal
import numpy as np
gdal.UseExceptions()
d = gdal.Open('dir_grass.tif').ReadAsArray().astype(np.int32)
pow2 = {1: 128, 2: 64, 3: 32, 4: 16, 5: 8, 6: 4, 7: 2, 8: 1}
out = np.full(d.shape, -9999, np.int32)
for k, v in pow2.items():
    out[np.abs(d) == k] = v
ds = gdal.Open('dir_grass.tif')
drv = gdal.GetDriverByName('MEM').Create('', d.shape[1], d.shape[0], 1, gdal.GDT_Int32)
drv.SetGeoTransform(ds.GetGeoTransform())
drv.GetRasterBand(1).SetNoDataValue(-9999)
drv.GetRasterBand(1).WriteArray(out)
gdal.Translate('dir.asc', drv, format='AAIGrid')
gdal.Translate('acc_grass.asc', 'acc_grass.tif', format='AAIGrid')
EOF
gdal_translate -q -of AAIGrid "$dem" dem.asc
printf 'Run\nGRASS comparison\nScheme\n1\nExponent\n21 1000000\nDEM\ndem.asc\nDirections\ndir.asc\nF1\nF\nF2\nF\nF3\nF\nF4\nF\nF5\nF\nF6\nF F\nSuffix\ngrass\n' > run.txt
"$root/build/bin/drainsort" --quiet --accumulation run.txt >/dev/null

/usr/bin/python3 - <<'EOF'
from osgeo import gdal
import numpy as np
gdal.UseExceptions()
ours = gdal.Open('DSaccumGrid_grass.txt').ReadAsArray().astype(np.float64)
grass = gdal.Open('acc_grass.asc').ReadAsArray().astype(np.float64)
data = grass != -9999
sure = data & (grass > 0)
equal = sure & (ours == np.abs(grass))
print(f"data cells                                {int(data.sum()):10d}")
print(f"cells where GRASS's accumulation is positive {int(sure.sum()):7d}")
print(f"  of them equal to drainsort's            {int(equal.sum()):10d}")
print(f"  differing                               {int((sure & ~equal).sum()):10d}   target 0")
print(f"cells GRASS marks negative, differing     {int((data & ~sure & (ours != np.abs(grass))).sum()):10d}")
EOF
