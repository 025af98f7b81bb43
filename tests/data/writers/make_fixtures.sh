#!/usr/bin/env bash
# Regenerate the ASCII-grid writer fixtures in this directory from the two
# volcano source grids, using the real GIS tools:
#   GDAL 3.6 (gdal_translate, python3-gdal), GRASS 8.2 (grass), R with
#   raster and terra (Rscript), SAGA 8.5 (saga_cmd).
# Usage: tests/data/writers/make_fixtures.sh   (from any directory)
# Only the *.asc files listed in README.md are written here; side files the
# tools make (.prj, .aux.xml, GRASS/SAGA data) stay in a temporary directory.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$HERE/../volcano/grids
DEM_SRC=$SRC/volcano_filled.asc
DIR_SRC=$SRC/volcano_dir_pow2.asc
SRCWIN="20 30 12 10"        # xoff yoff ncols nrows (0-based cell offsets)

for t in gdal_translate grass Rscript saga_cmd /usr/bin/python3; do
    command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/out"
cd "$WORK"
OUT=$WORK/out

# ---------------------------------------------------------------- inputs
# 12 x 10 window of the filled DEM (Float32) and of the D8 grid (Int32).
gdal_translate -q -srcwin $SRCWIN "$DEM_SRC" dem_crop.tif
gdal_translate -q -srcwin $SRCWIN "$DIR_SRC" dir_crop.tif

# Same window with five no-data cells in the north-west corner
# (0-based row,col: 0,0 0,1 0,2 1,0 1,1), value -9999, in both grids.
cat > corner_nodata.py <<'EOF'
import sys
from osgeo import gdal
gdal.UseExceptions()
src, dst = sys.argv[1], sys.argv[2]
ds = gdal.Translate(dst, src, format="GTiff")
band = ds.GetRasterBand(1)
a = band.ReadAsArray()
for r, c in [(0, 0), (0, 1), (0, 2), (1, 0), (1, 1)]:
    a[r, c] = -9999
band.WriteArray(a)
band.SetNoDataValue(-9999)
ds = None
EOF
/usr/bin/python3 corner_nodata.py dem_crop.tif dem_nd.tif
/usr/bin/python3 corner_nodata.py dir_crop.tif dir_nd.tif

# The same five cells NaN instead, with no no-data value: a float raster's
# no-data cells as many tools leave them.
cat > corner_nan.py <<'EOF'
import sys
import numpy
from osgeo import gdal
gdal.UseExceptions()
ds = gdal.Translate(sys.argv[2], sys.argv[1], format="GTiff")
band = ds.GetRasterBand(1)
a = band.ReadAsArray()
for r, c in [(0, 0), (0, 1), (0, 2), (1, 0), (1, 1)]:
    a[r, c] = numpy.nan
band.WriteArray(a)
ds = None
EOF
/usr/bin/python3 corner_nan.py dem_crop.tif dem_nan.tif

# ---------------------------------------------------------------- GDAL
cd "$OUT"
gdal_translate -q -of AAIGrid -a_nodata -9999 ../dem_nd.tif gdal_nodata.asc
gdal_translate -q -of AAIGrid -a_nodata -9999 ../dir_nd.tif gdal_nodata_dir.asc
gdal_translate -q -of AAIGrid -a_nodata none ../dem_crop.tif gdal_no_nodata.asc
gdal_translate -q -of AAIGrid -a_nodata none ../dir_crop.tif gdal_no_nodata_dir.asc
gdal_translate -q -of AAIGrid -ot Float32 ../dir_nd.tif gdal_float32_dir.asc
# A no-data value given to a raster whose no-data cells are NaN: they stay nan.
gdal_translate -q -of AAIGrid -a_nodata -9999 ../dem_nan.tif gdal_nan_cells.asc
# Non-square cells: same cells, extent squeezed north-south to 10 x 5 m.
gdal_translate -q -of AAIGrid -a_ullr 200 570 320 520 ../dem_nd.tif gdal_dxdy.asc 2>/dev/null
gdal_translate -q -of AAIGrid -a_ullr 200 570 320 520 ../dir_nd.tif gdal_dxdy_dir.asc 2>/dev/null
gdal_translate -q -of AAIGrid -a_ullr 200 570 320 520 -co FORCE_CELLSIZE=YES ../dem_nd.tif gdal_dxdy_forced.asc
gdal_translate -q -of AAIGrid -a_ullr 200 570 320 520 -co FORCE_CELLSIZE=YES ../dir_nd.tif gdal_dxdy_forced_dir.asc
rm -f ./*.aux.xml ./*.prj
cd "$WORK"

# ---------------------------------------------------------------- GRASS
cat > grass_export.sh <<EOF
set -e
r.in.gdal --quiet input=$WORK/dem_nd.tif output=dem
r.in.gdal --quiet input=$WORK/dir_nd.tif output=dir
g.region raster=dem
r.out.ascii --quiet input=dem output=$OUT/grass_star.asc
r.out.ascii --quiet input=dir output=$OUT/grass_star_dir.asc
r.out.ascii --quiet input=dem output=$OUT/grass_9999.asc null_value=-9999
r.out.ascii --quiet input=dir output=$OUT/grass_9999_dir.asc null_value=-9999
EOF
grass --tmp-location XY --exec bash grass_export.sh >grass.log 2>&1 \
    || { cat grass.log >&2; exit 1; }

# ---------------------------------------------------------------- R
mkdir rout
cat > r_export.R <<'EOF'
suppressPackageStartupMessages({ library(raster); library(terra) })
r  <- raster::raster("dem_nd.tif"); rd <- raster::raster("dir_nd.tif")
raster::writeRaster(r,  "rout/raster_upper.asc",     format = "ascii")
raster::writeRaster(rd, "rout/raster_upper_dir.asc", format = "ascii")
t  <- terra::rast("dem_nd.tif");    td <- terra::rast("dir_nd.tif")
terra::writeRaster(t,  "rout/terra_nan.asc")
terra::writeRaster(td, "rout/terra_nan_dir.asc")
terra::writeRaster(t,  "rout/terra_9999.asc",     NAflag = -9999)
terra::writeRaster(td, "rout/terra_9999_dir.asc", NAflag = -9999)
EOF
Rscript --vanilla r_export.R >r.log 2>&1 || { cat r.log >&2; exit 1; }
cp rout/*.asc "$OUT"/

# ---------------------------------------------------------------- SAGA
saga_cmd io_gdal 0 -FILES=dem_nd.tif -GRIDS=saga_dem.sgrd >saga.log 2>&1 \
    || { cat saga.log >&2; exit 1; }
saga_cmd io_gdal 0 -FILES=dir_nd.tif -GRIDS=saga_dir.sgrd >>saga.log 2>&1 \
    || { cat saga.log >&2; exit 1; }
mkdir sout
saga_cmd io_grid 0 -GRID=saga_dem.sgrd -FILE=sout/saga.asc >>saga.log 2>&1 \
    || { cat saga.log >&2; exit 1; }
saga_cmd io_grid 0 -GRID=saga_dir.sgrd -FILE=sout/saga_dir.asc >>saga.log 2>&1 \
    || { cat saga.log >&2; exit 1; }
cp sout/*.asc "$OUT"/

# ---------------------------------------------------------------- edited copies
cd "$OUT"
# Interrupted copy: the 11 lines of header + rows 1-5, then 23 more bytes,
# which ends inside the 6th value of data row 6 (no final newline).
keep=$(( $(head -n 11 gdal_nodata.asc | wc -c) + 23 ))
head -c "$keep" gdal_nodata.asc > truncated.asc

# Closed flow loop: data row 7 (file line 13), columns 6 and 7 (1-based),
# originally 8 and 128, become 1 (east) and 16 (west): they drain into
# each other.  The row is rebuilt in GDAL's own layout (leading blank,
# single blanks, no trailing blank), so only those two values differ.
awk 'NR == 13 { n = split($0, v, " "); v[6] = 1; v[7] = 16; s = "";
                for (i = 1; i <= n; i++) s = s " " v[i]; print s; next }
     { print }' gdal_nodata_dir.asc > loop_dir.asc
[ "$(diff gdal_nodata_dir.asc loop_dir.asc | grep -c '^[<>]')" -eq 2 ]

# ---------------------------------------------------------------- checks
# Every DEM / direction fixture must have the window's 10 rows x 12 columns,
# the same no-data cells as its input and the same values.
cat > "$WORK/check.py" <<'EOF'
import sys, math
from osgeo import gdal
gdal.UseExceptions()

KEYS = {'ncols', 'nrows', 'xllcorner', 'yllcorner', 'cellsize', 'dx', 'dy',
        'nodata_value', 'north', 'south', 'east', 'west', 'rows', 'cols'}

def parse(path):
    hdr, vals = {}, []
    for line in open(path):
        tok = line.split()
        if not tok:
            continue
        if not vals and tok[0].rstrip(':').lower() in KEYS:
            hdr[tok[0].rstrip(':').lower()] = tok[1]
        else:
            vals.extend(tok)
    nodata = hdr.get('nodata_value')
    if nodata is None and path.endswith(('grass_9999.asc', 'grass_9999_dir.asc')):
        nodata = '-9999'          # r.out.ascii null_value= writes no header line
    cells = []
    for v in vals:
        if v == '*' or v.lower() == 'nan' or \
           (nodata is not None and float(v) == float(nodata)):
            cells.append(None)
        else:
            cells.append(float(v))
    rows = int(hdr.get('nrows', hdr.get('rows')))
    cols = int(hdr.get('ncols', hdr.get('cols')))
    return rows, cols, cells

def ref(tif):
    ds = gdal.Open(tif)
    b = ds.GetRasterBand(1)
    nd = b.GetNoDataValue()
    return [None if nd is not None and v == nd else float(v)
            for v in b.ReadAsArray().ravel()]

work, out = sys.argv[1], sys.argv[2]
pairs = {'dem_nd': ['gdal_nodata', 'gdal_dxdy', 'gdal_dxdy_forced',
                    'grass_star', 'grass_9999', 'raster_upper',
                    'terra_nan', 'terra_9999', 'saga'],
         'dem_crop': ['gdal_no_nodata']}
checks = []
for base, names in pairs.items():
    d = base.replace('dem', 'dir')
    for n in names:
        checks.append((n + '.asc', base))
        checks.append((n + '_dir.asc', d))
checks.append(('gdal_float32_dir.asc', 'dir_nd'))
checks.append(('gdal_nan_cells.asc', 'dem_nd'))
for f, base in checks:
    rows, cols, cells = parse(out + '/' + f)
    want = ref(work + '/' + base + '.tif')
    if (rows, cols) != (10, 12) or len(cells) != 120 or cells != want:
        sys.exit('check failed: ' + f)
print('checked', len(checks), 'fixtures')
EOF
/usr/bin/python3 "$WORK/check.py" "$WORK" "$OUT"

# ---------------------------------------------------------------- install
cp "$OUT"/*.asc "$HERE"/
ls "$OUT"
