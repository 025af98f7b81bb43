#!/usr/bin/env bash
# shellcheck disable=SC2015  # "test && ok || bad": ok never fails
# quicklook_test.sh BIN_DIR
#
# Runs drainsort and nullprobe (from BIN_DIR) on copies of the bundled
# examples, then scripts/quicklook.sh on each run, both ways it draws:
# - by GDAL's tools alone (QUICKLOOK_NO_MATPLOTLIB=1, or matplotlib missing):
#   the pictures are checked cell by cell: the hillshade is opaque exactly on
#   the grid's data, and each overlay differs from the hillshade exactly at the
#   cells it marks, one colour per kind of mark;
# - with matplotlib (legends drawn in): each picture is a PNG at least 200
#   pixels wide and at most 2000 on its long side, not blank, with the colours
#   of its marks where the run has some and none where it has none.
# A generated grid of 2400 x 300 cells checks that a large grid is reduced
# and that a channel one cell wide stays visible in the accumulation picture.
# Exit 0: passed; 1: failed; 77: skipped (no GDAL tools).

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
if "$py" -c 'import matplotlib' 2>/dev/null; then
  mpl=yes
else
  mpl=no
  echo "note: matplotlib is not installed: the pictures with legends are not checked"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quicklook_test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
export GDAL_PAM_ENABLED=NO
# The cell-by-cell checks are of the pictures drawn by GDAL's tools alone.
gdal_only() { QUICKLOOK_NO_MATPLOTLIB=1 "$quicklook" "$@"; }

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
    nodata = band.GetNoDataValue()      # none in GRASS's header: -9999
    return band.ReadAsArray(), (-9999 if nodata is None else nodata)

def cells(png, shape):
    ds = gdal.Open(png)
    assert ds.RasterCount == 4, f"{png}: {ds.RasterCount} bands, not RGBA"
    return ds.ReadAsArray(buf_xsize=shape[1], buf_ysize=shape[0]).astype(int)

def fail(message):
    print(message)
    sys.exit(1)

def rgb(png):
    ds = gdal.Open(png)
    p = ds.ReadAsArray().astype(int)
    return p[:3].transpose(1, 2, 0), (p[3] if ds.RasterCount == 4 else None)

def colour(text):
    return tuple(int(c) for c in text.split(","))

mode, *args = sys.argv[1:]
if mode == "picture":            # PNG, then +R,G,B (a colour it shows) or -R,G,B (one it must not)
    png, *colours = args
    p, alpha = rgb(png)
    h, w = p.shape[:2]
    if w < 200:
        fail(f"{png}: {w} pixels wide, fewer than 200")
    if max(w, h) > 2000:
        fail(f"{png}: {w} x {h} pixels, more than 2000 on its long side")
    if alpha is not None and not (alpha == 255).any():
        fail(f"{png}: nothing opaque")
    seen = np.unique(p.reshape(-1, 3), axis=0)
    if len(seen) <= 16:
        fail(f"{png}: blank, {len(seen)} colours")
    for c in colours:
        n = int((p == colour(c[1:])).all(axis=2).sum())
        if c[0] == "+" and n < 10:
            fail(f"{png}: {n} pixels of colour {c[1:]}, expected its marks")
        if c[0] == "-" and n:
            fail(f"{png}: {n} pixels of colour {c[1:]}, expected none")
elif mode == "lines":            # PNG, R,G,B, least pixels of a row line, of a column line
    png, c, across, down = args
    p, _ = rgb(png)
    hit = (p == colour(c)).all(axis=2)
    def lines(full):             # runs of neighbouring full rows count as one line
        at = np.flatnonzero(full)
        return int(len(at) > 0) + int((np.diff(at) > 1).sum())
    rows, cols = lines(hit.sum(axis=1) >= int(across)), lines(hit.sum(axis=0) >= int(down))
    if rows != 2 or cols != 2:
        fail(f"{png}: {rows} row lines of {across} and {cols} column lines of {down} pixels "
             f"of the channel colour {c}, not 2 and 2")
elif mode == "hillshade":        # hillshade PNG, elevation grid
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

# Colours of the marks in the pictures with legends (quicklook_draw.py).
red=+220,0,0 orange=+240,140,0 blue=+0,90,255 channel=8,48,107
# Checks one picture with legends: printed, a PNG, its size, not blank, and
# the colours given (+R,G,B shown, -R,G,B not).
expect_mpl() {
  expect_png "$1" "$2"
  if [[ -s $1 ]]; then
    local png=$1
    shift 2
    check picture "$png" "$@"
  fi
}
# drainsort writes the accumulation grid once it offers --accumulation; until
# then the accumulation pictures of the bundled runs are not checked.
accumulation=()
mkdir "$work/help"
if (cd "$work/help" && timeout 60 "$bin/drainsort" --help </dev/null 2>&1) | grep -q -- --accumulation; then
  accumulation=(--accumulation)
else
  echo "note: this drainsort has no --accumulation: the bundled runs' accumulation pictures are not checked"
fi

# --- drainsort on the volcano, as bundled -------------------------------------

cp -r "$root/examples/volcano" "$work/volcano"
cd "$work/volcano"
"$bin/drainsort" "${accumulation[@]}" </dev/null >drainsort.out 2>&1 || { bad "drainsort failed on examples/volcano"; cat drainsort.out; }
if gdal_only dsr_in.txt >ql.out 2>ql.err; then ok; else bad "quicklook.sh failed on the volcano run"; cat ql.err; fi
q=quicklook
for png in volcano_filled_hillshade DScelindxGrid_real DSridge_crest_real; do expect_png "$q/$png.png" ql.out; done
check hillshade $q/volcano_filled_hillshade.png grids/volcano_filled.asc
check index $q/DScelindxGrid_real.png $q/volcano_filled_hillshade.png grids/DScelindxGrid_real.txt
# The bundled run weighs by slope, which marks no ridge crests: the picture is
# the hillshade, and its legend line says why.
cmp -s $q/DSridge_crest_real.png $q/volcano_filled_hillshade.png && ok ||
  bad "ridge-crest picture of a run without ridge crests differs from the hillshade"
grep "DSridge_crest_real.png:" ql.out | grep -q "slope-proportional weights (exponent 1.0) mark no ridge crests" && ok ||
  bad "the ridge-crest line does not say that the method marks none: $(grep DSridge ql.out)"
# The GDAL-only pictures say that they are, on standard error and in legend.txt.
grep -q "QUICKLOOK_NO_MATPLOTLIB is set: the pictures are drawn by GDAL's tools alone" ql.err && ok ||
  bad "no note of the GDAL-only pictures on standard error: $(cat ql.err)"
head -1 $q/legend.txt | grep -q "^GDAL-only pictures" && ok || bad "legend.txt does not say the pictures are GDAL-only"
if (( ${#accumulation[@]} )); then
  expect_png $q/DSaccumGrid_real.png ql.out
  [[ -s $q/DSaccumGrid_real.png ]] && check picture $q/DSaccumGrid_real.png
fi

if [[ $mpl == yes ]]; then
  if "$quicklook" dsr_in.txt legends >ql.out 2>ql.err; then ok; else bad "quicklook.sh with matplotlib failed on the volcano run"; cat ql.err; fi
  expect_mpl legends/volcano_filled_hillshade.png ql.out
  expect_mpl legends/DScelindxGrid_real.png ql.out
  expect_mpl legends/DSridge_crest_real.png ql.out "-${red#+}"
  grep "DSridge_crest_real.png:" ql.out | grep -q "mark no ridge crests" && ok ||
    bad "the ridge-crest line does not say that the method marks none: $(grep DSridge ql.out)"
  if (( ${#accumulation[@]} )); then
    expect_mpl legends/DSaccumGrid_real.png ql.out "+$channel"
  else
    [[ ! -e legends/DSaccumGrid_real.png ]] && ok || bad "accumulation picture drawn without an accumulation grid"
  fi
  [[ $(cat legends/legend.txt) == $(grep -v "legend.txt: the lines above" ql.out) ]] && ok ||
    bad "legend.txt is not the lines printed"
  # matplotlib missing: the GDAL-only pictures, and a note that says why.
  mkdir -p "$work/nompl/matplotlib"
  echo 'raise ImportError("no matplotlib here")' > "$work/nompl/matplotlib/__init__.py"
  if PYTHONPATH=$work/nompl "$quicklook" dsr_in.txt nompl >ql.out 2>ql.err; then ok; else bad "quicklook.sh failed without matplotlib"; cat ql.err; fi
  grep -q "matplotlib not found (Debian: apt-get install python3-matplotlib)" ql.err && ok ||
    bad "no note of matplotlib missing: $(cat ql.err)"
  cmp -s nompl/DScelindxGrid_real.png $q/DScelindxGrid_real.png && ok ||
    bad "without matplotlib the pictures are not the GDAL-only ones"
fi

# A D-infinity run writes no ridge-crest grid: no picture, and a note. (The
# initialization file alone says so; the grids of the run above serve.)
sed '6s/.*/-1.0 1000/' dsr_in.txt > dinf.txt
if gdal_only dinf.txt dinf >ql.out 2>ql.err; then ok; else bad "quicklook.sh failed on a D-infinity run"; cat ql.err; fi
[[ ! -e dinf/DSridge_crest_real.png ]] && ok || bad "ridge-crest picture drawn for a D-infinity run"
grep -q "no ridge-crest picture: a D-infinity run" ql.err && ok || bad "no note of the D-infinity run: $(cat ql.err)"

# --- drainsort, uniform weights (ridge crests), no cell-index grid ------------

cp -r "$root/examples/volcano" "$work/uniform"
cd "$work/uniform"
"$bin/drainsort" "${accumulation[@]}" dsr_uniform.txt </dev/null >drainsort.out 2>&1 ||
  { bad "drainsort failed on examples/volcano/dsr_uniform.txt"; cat drainsort.out; }
# Run from elsewhere, with an output folder: the grids are found from the
# initialization file's folder.
cd "$work"
if gdal_only uniform/dsr_uniform.txt "$work/pics" >ql.out 2>ql.err; then ok; else bad "quicklook.sh failed on the uniform run"; cat ql.err; fi
for png in volcano_filled_hillshade DSridge_crest_uniform; do expect_png "$work/pics/$png.png" ql.out; done
[[ ! -e $work/pics/DScelindxGrid_uniform.png ]] && ok || bad "cell-index picture drawn for a run that wrote no cell-index grid"
check marks pics/DSridge_crest_uniform.png pics/volcano_filled_hillshade.png uniform/grids/DSridge_crest_uniform.txt 1
if [[ $mpl == yes ]]; then
  if "$quicklook" uniform/dsr_uniform.txt "$work/uniform-legends" >ql.out 2>ql.err; then ok; else bad "quicklook.sh with matplotlib failed on the uniform run"; cat ql.err; fi
  expect_mpl "$work/uniform-legends/DSridge_crest_uniform.png" ql.out "$red"
  grep "DSridge_crest_uniform.png:" ql.out | grep -q "mark no ridge crests" && bad "uniform weights said to mark no ridge crests" || ok
  if (( ${#accumulation[@]} )); then expect_mpl "$work/uniform-legends/DSaccumGrid_uniform.png" ql.out "+$channel"; fi
fi

# --- drainsort on a grid in GRASS's header, null cells * ------------------------

# GDAL reads * as 0 and knows no no-data value for this header: the pictures
# must still be opaque exactly on the data cells (those of grass_9999.asc, the
# same grid written with -9999).
mkdir "$work/grass"
cd "$work/grass"
cp "$root"/tests/data/writers/grass_star{,_dir}.asc .
sed '8s/.*/grass_star.asc/; 10s/.*/grass_star_dir.asc/' "$root/examples/volcano/dsr_in.txt" > dsr_in.txt
"$bin/drainsort" dsr_in.txt </dev/null >drainsort.out 2>&1 || { bad "drainsort failed on grass_star.asc"; cat drainsort.out; }
if gdal_only dsr_in.txt >ql.out 2>ql.err; then ok; else bad "quicklook.sh failed on the GRASS grid"; cat ql.err; fi
check hillshade quicklook/grass_star_hillshade.png "$root/tests/data/writers/grass_9999.asc"
check index quicklook/DScelindxGrid_real.png quicklook/grass_star_hillshade.png DScelindxGrid_real.txt
if [[ $mpl == yes ]]; then
  if "$quicklook" dsr_in.txt legends >ql.out 2>ql.err; then ok; else bad "quicklook.sh with matplotlib failed on the GRASS grid"; cat ql.err; fi
  grep -q "colour bar in metres (160 to 180;" ql.out && ok || bad "null cells of the GRASS grid taken as elevations: $(head -1 ql.out)"
fi

# --- a large grid: reduced, its thin channels kept ----------------------------

# 2400 x 300 cells, a generated accumulation grid (1 everywhere, 10000 along
# rows 146 and 151 and columns 1196 and 1201: channels one cell wide) and a
# weighting-factor list older than it. Reduced by 1.5 (to 1600 pixels) with
# matplotlib, by 1.2 (to 2000) without: a pixel that took its block's nearest
# cell would miss row and column 151 and 1201 at 1.5 (3k + 1), 146 and 1196
# at 1.2 (6k + 2); one that takes the largest value keeps all four.
mkdir "$work/large"
cd "$work/large"
"$py" - <<'PY'
import numpy as np
nrow, ncol = 300, 2400
header = f"ncols {ncol}\nnrows {nrow}\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n"
rows, cols = np.mgrid[0:nrow, 0:ncol]
with open("dem.asc", "w") as f:
    f.write(header)
    np.savetxt(f, 500 - 0.05 * cols - 0.02 * rows + 30 * np.sin(cols / 40.0) * np.cos(rows / 25.0), fmt="%.2f")
open("DSwfactorList_syn.txt", "w").write(" 1.000\n")
acc = np.ones((nrow, ncol))
acc[[146, 151], :] = 10000
acc[:, [1196, 1201]] = 10000
with open("DSaccumGrid_syn.txt", "w") as f:
    f.write(header)
    np.savetxt(f, acc, fmt="%g")
lines = ["Run title", "Generated large grid", "Scheme", "1", "Exponent and maxiter", "25 1000",
         "Elevation grid", "dem.asc", "Flow-direction grid", "dir.asc"]
for flag in range(1, 6):
    lines += [f"Output flag {flag}", "F"]
lines += ["Ridge-crest grid", "F F", "Suffix", "syn"]
open("dsr_in.txt", "w").write("\n".join(lines) + "\n")
PY
touch -d '1 minute ago' DSwfactorList_syn.txt
if gdal_only dsr_in.txt gdal >ql.out 2>ql.err; then ok; else bad "quicklook.sh failed on the large grid"; cat ql.err; fi
expect_png gdal/DSaccumGrid_syn.png ql.out
if [[ -s gdal/DSaccumGrid_syn.png ]]; then
  check picture gdal/DSaccumGrid_syn.png
  check lines gdal/DSaccumGrid_syn.png $channel 1950 240
fi
if [[ $mpl == yes ]]; then
  if "$quicklook" dsr_in.txt legends >ql.out 2>ql.err; then ok; else bad "quicklook.sh with matplotlib failed on the large grid"; cat ql.err; fi
  expect_mpl legends/DSaccumGrid_syn.png ql.out "+$channel"
  [[ -s legends/DSaccumGrid_syn.png ]] && check lines legends/DSaccumGrid_syn.png $channel 1550 195
fi
# An accumulation grid older than the run's weighting-factor list is an
# earlier run's: not drawn.
touch DSwfactorList_syn.txt
if "$quicklook" dsr_in.txt older >ql.out 2>ql.err; then ok; else bad "quicklook.sh failed on the large grid"; cat ql.err; fi
[[ ! -e older/DSaccumGrid_syn.png ]] && ok || bad "accumulation picture drawn from a grid older than the weighting-factor list"
grep -q "DSaccumGrid_syn.txt is older than DSwfactorList_syn.txt" ql.err && ok || bad "no note of the older accumulation grid: $(cat ql.err)"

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
if gdal_only np_in.txt >ql.out 2>ql.err; then ok; else bad "quicklook.sh failed on the elev run"; cat ql.err; fi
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
if [[ $mpl == yes ]]; then
  if "$quicklook" np_in.txt legends >ql.out 2>ql.err; then ok; else bad "quicklook.sh with matplotlib failed on the elev run"; cat ql.err; fi
  expect_mpl legends/elev_dem_hillshade.png ql.out
  expect_mpl legends/NPmis_elev_hillshade.png ql.out "$blue" "-${orange#+}"
  expect_mpl legends/NPmis_elev_both.png ql.out "$blue" "$orange"
  for png in NPmis_elev_slope_edges NPmis_elev_crop NPmis_elev_dir_pow2; do
    [[ ! -e legends/$png.png ]] && ok || bad "legends/$png.png drawn for a grid without mismatches"
  done
fi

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
