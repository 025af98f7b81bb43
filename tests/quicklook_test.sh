#!/usr/bin/env bash
# shellcheck disable=SC2015  # "test && ok || bad": ok never fails
# quicklook_test.sh BIN_DIR
#
# Runs drainsort and nullprobe (from BIN_DIR) on copies of the bundled
# examples, then scripts/quicklook.sh on each run, and checks the pictures
# cell by cell: the hillshade is opaque exactly on the grid's data, and each
# overlay differs from the hillshade exactly at the cells it marks, one colour
# per kind of mark. Exit 0: passed; 1: failed; 77: skipped (no GDAL tools).

set -euo pipefail

command -v gdaldem >/dev/null 2>&1 || { echo "skipped: gdaldem is not installed"; exit 77; }
bin=$(cd "${1:?usage: quicklook_test.sh BIN_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
quicklook=$root/scripts/quicklook.sh
py=
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'from osgeo import gdal' 2>/dev/null; then py=$candidate; break; fi
done
[[ -n $py ]] || { echo "skipped: Python's GDAL bindings are not installed"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quicklook_test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
export GDAL_PAM_ENABLED=NO

passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { echo "FAIL: $*"; failed=$((failed + 1)); }

# Cell-by-cell checks of the pictures, read back at one pixel per grid cell.
cat > "$work/check.py" <<'EOF'
import sys
import numpy as np
from osgeo import gdal

gdal.UseExceptions()

def grid(path):
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    return band.ReadAsArray(), band.GetNoDataValue()

def cells(png, shape):
    ds = gdal.Open(png)
    assert ds.RasterCount == 4, f"{png}: {ds.RasterCount} bands, not RGBA"
    return ds.ReadAsArray(buf_xsize=shape[1], buf_ysize=shape[0]).astype(int)

def fail(message):
    print(message)
    sys.exit(1)

mode, *args = sys.argv[1:]
if mode == "hillshade":          # hillshade PNG, elevation grid
    png, dem = args
    z, nodata = grid(dem)
    data = z != nodata
    p = cells(png, z.shape)
    if not np.array_equal(p[3] > 0, data):
        fail(f"{png}: opaque cells are not the data cells of {dem}")
    if not (np.array_equal(p[0], p[1]) and np.array_equal(p[1], p[2])):
        fail(f"{png}: not grey")
    if p[0][data].std() < 5:
        fail(f"{png}: no relief shows (grey spread {p[0][data].std():.1f})")
elif mode == "index":            # ramp PNG, hillshade PNG, cell-index grid
    png, base, index = args
    g, _ = grid(index)
    p, h = cells(png, g.shape), cells(base, g.shape)
    marked = g >= 1
    if not np.array_equal((p != h).any(axis=0), marked):
        fail(f"{png}: differs from the hillshade elsewhere than at the indexed cells")
    colours = {tuple(c) for c in p[:3, marked].T}
    if len(colours) < 20:
        fail(f"{png}: only {len(colours)} colours for {marked.sum()} indexed cells")
    # The ramp runs from the first cells of the order to the last: the mean
    # colour of the first tenth differs clearly from that of the last tenth.
    order = np.sort(g[marked])
    first = p[:3, marked & (g <= order[len(order) // 10])].mean(axis=1)
    last = p[:3, marked & (g >= order[-(len(order) // 10)])].mean(axis=1)
    if np.abs(first - last).sum() < 100:
        fail(f"{png}: top and bottom of the order look alike ({first} against {last})")
else:                            # marks PNG, hillshade PNG, grid, marked values
    png, base, marks, *values = args
    g, _ = grid(marks)
    p, h = cells(png, g.shape), cells(base, g.shape)
    marked = np.isin(g, [int(v) for v in values])
    if not marked.any():
        fail(f"{marks}: no cell holds {values}; the case marks nothing")
    if not np.array_equal((p != h).any(axis=0), marked):
        fail(f"{png}: differs from the hillshade elsewhere than at the cells holding {values} in {marks}")
    seen = []
    for v in values:
        colours = {tuple(c) for c in p[:, g == int(v)].T}
        if len(colours) != 1 or next(iter(colours))[3] != 255:
            fail(f"{png}: cells holding {v} are not all one opaque colour: {sorted(colours)[:4]}")
        seen += colours
    if len(set(seen)) != len(seen):
        fail(f"{png}: the marks {values} share a colour")
EOF
check() { out=$("$py" "$work/check.py" "$@" 2>&1) && ok || bad "$out"; }

# Each expected picture: printed by the script, there, a PNG, not empty.
expect_png() {
  local png=$1 printed=$2
  if [[ ! -s $png ]]; then bad "$png not written"; return; fi
  [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] && ok || bad "$png is not a PNG"
  grep -qF "$png:" "$printed" && ok || bad "no line printed for $png"
}

# --- drainsort on the volcano, as bundled -------------------------------------

cp -r "$root/examples/volcano" "$work/volcano"
cd "$work/volcano"
"$bin/drainsort" </dev/null >drainsort.out 2>&1 || { bad "drainsort failed on examples/volcano"; cat drainsort.out; }
if "$quicklook" dsr_in.txt >ql.out 2>ql.err; then ok; else bad "quicklook.sh failed on the volcano run"; cat ql.err; fi
q=quicklook
for png in volcano_filled_hillshade DScelindxGrid_real DSridge_crest_real; do expect_png "$q/$png.png" ql.out; done
check hillshade $q/volcano_filled_hillshade.png grids/volcano_filled.asc
check index $q/DScelindxGrid_real.png $q/volcano_filled_hillshade.png grids/DScelindxGrid_real.txt
# The bundled run weighs by slope, which marks no ridge crests: the picture is
# the hillshade.
cmp -s $q/DSridge_crest_real.png $q/volcano_filled_hillshade.png && ok ||
  bad "ridge-crest picture of a run without ridge crests differs from the hillshade"

# --- drainsort, uniform weights (ridge crests), no cell-index grid ------------

cp -r "$root/examples/volcano" "$work/uniform"
cd "$work/uniform"
sed -i '6s/.*/0.0 1000/; 16s/.*/F/' dsr_in.txt
"$bin/drainsort" </dev/null >drainsort.out 2>&1 || { bad "drainsort failed with uniform weights"; cat drainsort.out; }
# Run from elsewhere, with an output folder: the grids are found from the
# initialization file's folder.
cd "$work"
if "$quicklook" uniform/dsr_in.txt "$work/pics" >ql.out 2>ql.err; then ok; else bad "quicklook.sh failed on the uniform run"; cat ql.err; fi
for png in volcano_filled_hillshade DSridge_crest_real; do expect_png "$work/pics/$png.png" ql.out; done
[[ ! -e $work/pics/DScelindxGrid_real.png ]] && ok || bad "cell-index picture drawn for a run that wrote no cell-index grid"
check marks pics/DSridge_crest_real.png pics/volcano_filled_hillshade.png uniform/grids/DSridge_crest_real.txt 1

# --- nullprobe on elev, with a grid of extra and missing cells ----------------

cp -r "$root/examples/elev" "$work/elev"
cd "$work/elev"
# elev_both: the DEM with data in the no-data cells of its top ten rows
# (extra cells) and no data in rows 60 to 64 (missing cells).
"$py" - <<'EOF'
lines = open("grids/elev_dem.asc").read().split("\n")
header, rows = lines[:6], [r.split() for r in lines[6:] if r.strip()]
for i, row in enumerate(rows):
    for j, v in enumerate(row):
        if i < 10 and v == "-9999":
            row[j] = "300"
        elif 60 <= i < 65:
            row[j] = "-9999"
open("grids/elev_both.asc", "w").write("\n".join(header + [" ".join(r) for r in rows]) + "\n")
EOF
awk 'NR == 2 { print $1 + 1; next } { print } END { print "grids/elev_both.asc" }' np_in.txt > np_in.new
mv np_in.new np_in.txt

mkdir "$work/empty"
if (cd "$work/empty" && timeout 60 "$bin/nullprobe" --help </dev/null 2>&1) | grep -q -- --mismatch-grids; then
  claims=yes
else
  claims=no
fi
"$bin/nullprobe" --mismatch-grids </dev/null >nullprobe.out 2>&1 ||
  "$bin/nullprobe" </dev/null >nullprobe.out 2>&1 || { bad "nullprobe failed on examples/elev"; cat nullprobe.out; }
if [[ -f grids/NPmis_elev_hillshade.asc ]]; then
  ok
elif [[ $claims == yes ]]; then
  bad "nullprobe offers --mismatch-grids but wrote no grids/NPmis_elev_hillshade.asc"
else
  # This nullprobe has no --mismatch-grids yet: the mismatch grids are made
  # here by its rule (reference header; 0 agree, 1 extra, 2 missing, -9999
  # no data in both), beside each tested grid with mismatches.
  "$py" - <<'EOF'
import numpy as np
from osgeo import gdal
names = [l.strip() for l in open("np_in.txt").read().splitlines()]
names = names[3:3 + int(names[1].split()[0])]
def nodata(path):
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    return band.ReadAsArray().astype(np.float32) == np.float32(band.GetNoDataValue())
ref = nodata(names[0])
header = open(names[0]).read().split("\n")[:6]
for name in names[1:]:
    tested = nodata(name)
    if tested.shape != ref.shape or np.array_equal(tested, ref):
        continue
    mis = np.where(ref & tested, -9999, np.where(ref, 1, np.where(tested, 2, 0)))
    folder, _, base = name.rpartition("/")
    with open((folder + "/" if folder else "") + "NPmis_" + base, "w") as f:
        f.write("\n".join(header + [" ".join(map(str, row)) for row in mis]) + "\n")
EOF
fi
if "$quicklook" np_in.txt >ql.out 2>ql.err; then ok; else bad "quicklook.sh failed on the elev run"; cat ql.err; fi
for png in elev_dem_hillshade NPmis_elev_hillshade NPmis_elev_both; do expect_png "quicklook/$png.png" ql.out; done
for png in NPmis_elev_slope_edges NPmis_elev_crop NPmis_elev_dir_pow2; do
  [[ ! -e quicklook/$png.png ]] && ok || bad "quicklook/$png.png drawn for a grid without mismatches"
done
check hillshade quicklook/elev_dem_hillshade.png grids/elev_dem.asc
check marks quicklook/NPmis_elev_hillshade.png quicklook/elev_dem_hillshade.png grids/NPmis_elev_hillshade.asc 2
check marks quicklook/NPmis_elev_both.png quicklook/elev_dem_hillshade.png grids/NPmis_elev_both.asc 1 2
# The legend says which colour is which.
grep "NPmis_elev_both.png:" ql.out | grep -qi "extra" && grep "NPmis_elev_both.png:" ql.out | grep -qi "missing" && ok ||
  bad "the mismatch picture's line does not tell extra from missing cells"

# --- failures -----------------------------------------------------------------

# A run that was never made: no result grids, no pictures, a message.
cp -r "$root/examples/volcano" "$work/notrun"
cd "$work/notrun"
if "$quicklook" dsr_in.txt >ql.out 2>ql.err; then bad "quicklook.sh succeeded without the run's files"; else ok; fi
grep -q "DScelindxGrid_real.txt" ql.err && ok || bad "no message naming the missing cell-index grid: $(cat ql.err)"
[[ -z $(find . -name '*.png') ]] && ok || bad "pictures written for a run that was never made"

# No GDAL tools on the PATH.
mkdir "$work/nopath"
if PATH=$work/nopath "$BASH" "$quicklook" "$work/volcano/dsr_in.txt" "$work/nogdal" >/dev/null 2>ql.err; then
  bad "quicklook.sh succeeded without GDAL's tools"
else
  ok
fi
grep -qi "gdal" ql.err && ok || bad "no message about GDAL's tools: $(cat ql.err)"

echo "quicklook: $passed passed, $failed failed"
(( failed == 0 ))
