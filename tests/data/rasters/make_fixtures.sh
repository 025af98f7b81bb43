#!/usr/bin/env bash
# Makes the raster fixtures in this folder, and beside each its ASCII baseline
# (X.asc and X.prj, exported with gdal_translate -of AAIGrid), from a window of
# the volcano example. Needs GDAL's tools and Python bindings (Debian:
# gdal-bin, python3-gdal); README.md gives every command.
# Usage: tests/data/rasters/make_fixtures.sh   (from any folder)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$HERE/../../../examples/volcano/grids
PY=/usr/bin/python3
for t in gdal_translate gdalwarp gdalbuildvrt gdal_edit.py gdal_calc.py "$PY"; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
export GDAL_PAM_ENABLED=NO  # no .aux.xml side files
q=-q

# ------------------------------------------------------------------ sources
# A 32 x 40 window (west 100, north 670, 10 m cells) of the filled volcano DEM
# and of its power-of-two D8 directions, in UTM 33N, with eight no-data cells:
# the north-west corner (rows 1-2) and three on the east edge (rows 20-22).
WIN="10 20 32 40"
gdal_translate $q -srcwin $WIN -a_srs EPSG:32633 -ot Float32 "$SRC/volcano_filled.asc" dem_full.tif
gdal_translate $q -srcwin $WIN -a_srs EPSG:32633 -ot Int32 "$SRC/volcano_dir_pow2.asc" dir_full.tif
cat > holes.py <<'PYEOF'
import sys
from osgeo import gdal
gdal.UseExceptions()
src, dst = sys.argv[1], sys.argv[2]
ds = gdal.Translate(dst, src, format="GTiff")
b = ds.GetRasterBand(1)
a = b.ReadAsArray()
for r, c in [(0, 0), (0, 1), (0, 2), (1, 0), (1, 1), (19, 31), (20, 31), (21, 31)]:
    a[r, c] = -9999
b.WriteArray(a)
b.SetNoDataValue(-9999)
ds = None
PYEOF
"$PY" holes.py dem_full.tif dem.tif
"$PY" holes.py dir_full.tif dir.tif

O=$HERE
out() { cp "$1" "$O/$2"; }
asc() {  # asc RASTER NAME [gdal_translate options]: the ASCII baseline NAME.asc (and NAME.prj)
  local r=$1 n=$2; shift 2
  gdal_translate $q -of AAIGrid "$@" "$r" "$O/$n.asc"
}

# ------------------------------------------------------------------ rasters read
out dem.tif f32.tif;                         asc dem.tif f32
out dir.tif dir_i32.tif;                     asc dir.tif dir_i32
"$PY" -c "
from osgeo import gdal
gdal.UseExceptions()
ds = gdal.Translate('f32_nan.tif', 'dem.tif', format='GTiff')
b = ds.GetRasterBand(1)
a = b.ReadAsArray()
a[a == -9999] = float('nan')
b.WriteArray(a)
b.SetNoDataValue(float('nan'))
ds = None"
out f32_nan.tif f32_nan.tif
gdalwarp $q -dstnodata -9999 f32_nan.tif f32_nan_9999.tif; asc f32_nan_9999.tif f32_nan
gdal_calc.py --quiet -A dem.tif --calc="numpy.where(A == -9999, -9999, A.astype(numpy.float64) * 1.0001 + 0.000123)" --NoDataValue=-9999 --type=Float64 --outfile=f64.tif
out f64.tif f64.tif;                         asc f64.tif f64
gdal_translate $q -ot Int16 dem.tif i16.tif
out i16.tif i16.tif;                         asc i16.tif i16
gdal_calc.py --quiet -A dem.tif --calc="numpy.where(A == -9999, -9999, A * 10 + 3)" --NoDataValue=-9999 --type=Int16 --outfile=i16x10.tif
gdal_translate $q -a_scale 0.1 i16x10.tif i16_scale.tif
out i16_scale.tif i16_scale.tif;             asc i16_scale.tif i16_scale -unscale -ot Float64
gdal_calc.py --quiet -A dir.tif --calc="numpy.where(A == -9999, 255, A)" --NoDataValue=255 --type=Byte --outfile=dir_byte.tif
out dir_byte.tif dir_byte.tif;               asc dir_byte.tif dir_byte
gdal_translate $q -ot UInt16 -a_nodata none dem_full.tif u16.tif 2>/dev/null
out u16.tif u16.tif;                         asc u16.tif u16 -ot Int32 -a_nodata -9999
gdal_translate $q -ot UInt16 -a_nodata none dir_full.tif dir_u16.tif 2>/dev/null
out dir_u16.tif dir_u16.tif;                 asc dir_u16.tif dir_u16 -ot Int32 -a_nodata -9999
cat > mask.py <<'PYEOF'
import sys
from osgeo import gdal
gdal.UseExceptions()
gdal.SetConfigOption("GDAL_TIFF_INTERNAL_MASK", "YES")
src, dst = sys.argv[1], sys.argv[2]
ds = gdal.Translate(dst, src, format="GTiff", noData="none")
b = ds.GetRasterBand(1)
a = b.ReadAsArray()
b.CreateMaskBand(gdal.GMF_PER_DATASET)
m = (a != -9999).astype("uint8") * 255
a[a == -9999] = 0
b.WriteArray(a)
b.GetMaskBand().WriteArray(m)
ds = None
PYEOF
"$PY" mask.py dem.tif f32_mask.tif
out f32_mask.tif f32_mask.tif
gdalwarp $q -dstnodata -9999 f32_mask.tif f32_mask_9999.tif; asc f32_mask_9999.tif f32_mask
gdal_translate $q -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co COMPRESS=DEFLATE -co PREDICTOR=3 dem.tif f32_deflate.tif
out f32_deflate.tif f32_deflate.tif;         asc f32_deflate.tif f32_deflate
cat > alpha.py <<'PYEOF'
import sys
from osgeo import gdal
gdal.UseExceptions()
src, dst = sys.argv[1], sys.argv[2]
s = gdal.Open(src)
a = s.GetRasterBand(1).ReadAsArray()
ds = gdal.Translate(dst, src, format="GTiff", outputType=gdal.GDT_Byte, noData="none",
                    bandList=[1, 1], creationOptions=["ALPHA=YES"])
ds.GetRasterBand(1).WriteArray(a.clip(0, 255))
ds.GetRasterBand(2).WriteArray((a != -9999).astype("uint8") * 255)
ds = None
PYEOF
"$PY" alpha.py dem.tif multiband.tif
out multiband.tif multiband.tif
gdalwarp $q -ot Int16 -dstnodata -9999 multiband.tif multiband_9999.tif; asc multiband_9999.tif multiband -b 1
gdal_translate $q -of COG dem.tif cog.tif
out cog.tif cog.tif;                         asc cog.tif cog
gdal_translate $q -co BIGTIFF=YES dem.tif bigtiff.tif
out bigtiff.tif bigtiff.tif;                 asc bigtiff.tif bigtiff
gdal_translate $q -of HFA dem.tif hfa.img
out hfa.img hfa.img;                         asc hfa.img hfa
gdal_translate $q -of ENVI dem.tif envi.dat
out envi.dat envi.dat; out envi.hdr envi.hdr; asc envi.dat envi
gdal_translate $q -of EHdr dem.tif ehdr.bil
out ehdr.bil ehdr.bil; out ehdr.hdr ehdr.hdr; out ehdr.prj ehdr.prj; asc ehdr.bil ehdr_bil
gdal_translate $q -of SAGA dem.tif saga.sdat
out saga.sdat saga.sdat; out saga.sgrd saga.sgrd; out saga.prj saga.prj; asc saga.sdat saga_sdat
gdal_translate $q -of netCDF dem.tif netcdf.nc
out netcdf.nc netcdf.nc;                     asc netcdf.nc netcdf
(cd "$O" && gdalbuildvrt -q vrt.vrt f32.tif)  # the source named relative to the VRT
asc "$O/vrt.vrt" vrt

# ------------------------------------------------------------------ rasters refused
gdal_translate $q dem.tif rotated.tif
"$PY" -c "
from osgeo import gdal
ds = gdal.Open('rotated.tif', gdal.GA_Update)
ds.SetGeoTransform([100, 8.660254037844386, 5, 670, 5, -8.660254037844386])"
out rotated.tif rotated.tif
gdal_translate $q -a_ullr 100 670 420 470 dem.tif nonsquare.tif
out nonsquare.tif nonsquare.tif
gdal_translate $q dem.tif nogeo.tif
gdal_edit.py -unsetgt nogeo.tif
out nogeo.tif nogeo.tif
"$PY" -c "
from osgeo import gdal
import numpy
gdal.UseExceptions()
ds = gdal.GetDriverByName('netCDF').CreateMultiDimensional('two_variables.nc')
g = ds.GetRootGroup()
y, x = g.CreateDimension('y', None, None, 4), g.CreateDimension('x', None, None, 3)
for name in ('elevation', 'slope'):
    g.CreateMDArray(name, [y, x], gdal.ExtendedDataType.Create(gdal.GDT_Float32)).Write(numpy.ones((4, 3), 'float32'))
ds = None"
out two_variables.nc two_variables.nc
gdal_translate $q -a_ullr 105 670 425 270 dir.tif dir_shifted.tif
out dir_shifted.tif dir_shifted.tif
gdal_translate $q -a_srs EPSG:32634 dir.tif dir_utm34.tif
out dir_utm34.tif dir_utm34.tif
gdal_translate $q dem.tif whole.tif
head -c "$(( $(stat -c %s whole.tif) / 2 ))" whole.tif > truncated.tif
out truncated.tif truncated.tif

# A tested grid for nullprobe with data where the DEM has none.
out dem_full.tif f32_full.tif;               asc dem_full.tif f32_full

rm -f "$O"/*.aux.xml
ls "$O"
