#!/usr/bin/env bash
# quicklook.sh INIT_FILE [OUT_FOLDER]
#
# Pictures of a finished drainsort or nullprobe run, for a first look at the
# results before they go to the routing model. Run it in the folder where the
# program was run, with the run's initialization file (dsr_in.txt, np_in.txt or
# any other name: the layout tells the two programs apart). Grid names in that
# file are taken as the program took them, relative to the current folder; when
# they are not found there, relative to the initialization file's folder.
#
# The PNGs go to OUT_FOLDER (default: quicklook/ beside the initialization
# file), each grid cell drawn as a square block of pixels:
#
#   drainsort
#     NAME_hillshade.png      hillshade of the elevation grid (NAME: its file
#                             name without the extension)
#     DScelindxGrid_SFX.png   the cell index numbers in a colour ramp over the
#                             hillshade: yellow where the processing order
#                             starts (index 1, the highest cells), through
#                             green and blue, to dark purple at its end (the
#                             outlets); when the run wrote the cell-index grid
#     DSridge_crest_SFX.png   the ridge-crest cells in red over the hillshade;
#                             when the run wrote the ridge-crest grid
#   nullprobe
#     NAME_hillshade.png      hillshade of the reference grid
#     NPmis_NAME.png          for each tested grid with a mismatch grid
#                             (written by nullprobe --mismatch-grids): extra
#                             cells (data in the tested grid only) in orange,
#                             missing cells (no data in the tested grid) in
#                             blue, over the reference grid's hillshade
#
# legend.txt in OUT_FOLDER repeats the line printed for each picture.
#
# The hillshade lights the terrain from the north-west, 45 degrees high. A grid
# in degrees of latitude and longitude (a .prj that says so, or, without one,
# a cell size below 0.1 and corners that are longitudes and latitudes) is
# scaled by 111120 metres per degree; coarse grids get a vertical exaggeration
# of one per 200 m of cell size, so that their relief shows. To choose for
# yourself: QUICKLOOK_SCALE (gdaldem's -s) and QUICKLOOK_ZFACTOR (its -z).
#
# Needs GDAL's tools: gdalinfo, gdaldem, gdal_translate (Debian: gdal-bin) and
# gdal_calc.py with Python's GDAL bindings (Debian: python3-gdal).
#
# Exit status: 0 pictures written; 1 the run's files are not there or do not
# fit together; 2 wrong arguments or an initialization file of neither layout;
# 3 GDAL's tools missing.

set -euo pipefail

die() { echo "quicklook: $1" >&2; exit "${2:-1}"; }
note() { echo "quicklook: $*" >&2; }

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: quicklook.sh INIT_FILE [OUT_FOLDER]" >&2
  exit 2
fi
init=$1
[[ -f $init ]] || die "initialization file '$init' not found" 1

for tool in gdalinfo gdaldem gdal_translate gdal_calc.py; do
  command -v "$tool" >/dev/null 2>&1 ||
    die "$tool not found: install GDAL's tools (Debian: apt-get install gdal-bin python3-gdal)" 3
done
gdal_calc.py --help >/dev/null 2>&1 ||
  die "gdal_calc.py does not run: install Python's GDAL bindings (Debian: apt-get install python3-gdal)" 3

initdir=$(dirname -- "$init")
out=${2:-$initdir/quicklook}
[[ $# -eq 1 && $initdir == . ]] && out=quicklook

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quicklook.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
export GDAL_PAM_ENABLED=NO   # no .aux.xml files beside the pictures

# --- Reading the initialization file ------------------------------------------

mapfile -t line < "$init"
line=("${line[@]%$'\r'}")          # CRLF files read as LF ones
nlines=${#line[@]}

# Line N (1-based) as a text setting: its first LEN characters, then without
# leading and trailing blanks, as the programs read it.
text() {
  local s=${line[$1 - 1]:-}
  s=${s:0:$2}
  s=${s#"${s%%[![:space:]]*}"}
  s=${s%"${s##*[![:space:]]}"}
  printf '%s' "$s"
}
# The first free-format value of line N (values are separated by blanks or a
# comma).
value() {
  local s=${line[$1 - 1]:-} v
  read -r v _ <<< "${s//,/ }" || true
  printf '%s' "$v"
}
# The yes/no value that starts line N: T... or .T... is yes, F... no.
yes() {
  local v
  v=$(value "$1")
  v=${v#.}
  case ${v:0:1} in
    T|t) return 0 ;;
    F|f) return 1 ;;
    *) die "line $1 of $init holds no yes/no value" 2 ;;
  esac
}
is_int() { [[ $1 =~ ^[+-]?[0-9]+$ ]]; }
is_real() { [[ $1 =~ ^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([EeDd][+-]?[0-9]+)?$ ]]; }

# Folder part of a grid name, up to its last slash or backslash, as the
# programs form it; empty for a bare file name.
folder() { if [[ $1 =~ ^(.*[/\\]) ]]; then printf '%s' "${BASH_REMATCH[1]}"; fi; }

# drainsort: 24 lines, the direction-code scheme on line 4, exponent and
# maxiter on line 6. nullprobe: the count on line 2, then the grid names from
# line 4.
if (( nlines >= 23 )) && is_int "$(value 4)" && is_real "$(value 6)"; then
  program=drainsort
  (( nlines >= 24 )) || die "$init ends before its suffix line (line 24)" 2
  dem=$(text 8 255)
  suffix=$(text 24 8)
  exponent=$(value 6)
  flag_index=no; yes 16 && flag_index=yes
  flag_ridge=no; yes 22 && flag_ridge=yes
  [[ -n $dem ]] || die "line 8 of $init names no elevation grid" 2
  grids=("$dem")
elif [[ $(value 2) =~ ^\+?([0-9]+)$ ]] && (( 10#${BASH_REMATCH[1]} >= 1 )); then
  program=nullprobe
  count=$((10#${BASH_REMATCH[1]}))
  (( nlines >= count + 3 )) || die "$init lists fewer than $count grid names" 2
  grids=()
  for (( i = 4; i < count + 4; i++ )); do grids+=("$(text "$i" 255)"); done
  dem=${grids[0]}
else
  die "$init is neither a drainsort initialization file (24 lines) nor a nullprobe one (a count on line 2)" 2
fi

# Relative names count from the current folder, or else from the
# initialization file's folder.
base=
if [[ $dem != /* && ! -f $dem && -f $initdir/$dem ]]; then base=$initdir/; fi
path() { if [[ $1 == /* ]]; then printf '%s' "$1"; else printf '%s' "$base$1"; fi; }

[[ -f $(path "$dem") ]] ||
  die "grid '$dem' named in $init not found (run quicklook.sh in the folder where $program was run)"

# The result grids that the run wrote, all checked before anything is drawn.
if [[ $program == drainsort ]]; then
  outpath=$(folder "$dem")     # drainsort writes beside the elevation grid
  indexgrid=${outpath}DScelindxGrid_$suffix.txt
  ridgegrid=${outpath}DSridge_crest_$suffix.txt
  [[ $flag_index == yes ]] ||
    note "no cell-index picture: the run did not write the cell-index grid (output flag 3 is F)"
  if [[ $flag_ridge == no ]]; then
    note "no ridge-crest picture: the run did not write the ridge-crest grid (output flag 6 is F)"
  elif ! awk -v e="$exponent" 'BEGIN { exit !(e + 0 >= 0) }'; then
    flag_ridge=no   # D-infinity weights never reach the ridge threshold
    note "no ridge-crest picture: a D-infinity run (negative exponent) writes no ridge crests"
  fi
  unfinished="and it is not there: did drainsort finish? (see DrainsortLog.txt)"
  if [[ $flag_index == yes && ! -f $(path "$indexgrid") ]]; then
    die "the run should have written '$indexgrid' (output flag 3) $unfinished"
  fi
  if [[ $flag_ridge == yes && ! -f $(path "$ridgegrid") ]]; then
    die "the run should have written '$ridgegrid' (output flag 6) $unfinished"
  fi
else
  # nullprobe --mismatch-grids writes NPmis_NAME beside each tested grid NAME
  # that has mismatches.
  misgrids=()
  for tested in "${grids[@]:1}"; do
    [[ -f $(path "$tested") ]] || die "tested grid '$tested' named in $init not found"
    misgrid=$(folder "$tested")NPmis_${tested##*[/\\]}
    if [[ -f $(path "$misgrid") ]]; then
      misgrids+=("$misgrid")
    else
      note "no mismatch picture for $tested: no $misgrid (no mismatches, a grid of another size, or nullprobe run without --mismatch-grids)"
    fi
  done
fi

# --- Grids as GDAL reads them -------------------------------------------------

# Every grid is read through a link NAME.asc in the scratch folder (result
# files end in .txt); a .prj beside the grid goes along.
link() {
  local src=$1 dst=$scratch/$2.asc
  ln -sf -- "$(realpath -- "$src")" "$dst"
  if [[ -f ${src%.*}.prj ]]; then ln -sf -- "$(realpath -- "${src%.*}.prj")" "$scratch/$2.prj"; fi
  printf '%s' "$dst"
}
size_of() { gdalinfo "$1" 2>/dev/null | sed -n 's/^Size is \([0-9]*\), \([0-9]*\)$/\1 \2/p'; }
# Runs a GDAL tool, showing its messages only when it fails.
run() {
  "$@" >"$scratch/tool.log" 2>&1 || { cat "$scratch/tool.log" >&2; die "$1 failed"; }
}

dem_asc=$(link "$(path "$dem")" dem)
read -r ncol nrow <<< "$(size_of "$dem_asc")"
[[ -n ${nrow:-} ]] || die "GDAL cannot read '$dem' as an ASCII grid"

# A result grid must be of the elevation (reference) grid's size, else it is
# from another run.
fits() {
  [[ $(size_of "$2") == "$ncol $nrow" ]] ||
    die "'$1' is not of the size of '$dem' ($ncol columns, $nrow rows): a result of another run?"
}

# --- The hillshade under every picture ----------------------------------------

info=$(gdalinfo "$dem_asc")
read -r x0 y0 <<< "$(sed -n 's/^Origin = (\(.*\),\(.*\))$/\1 \2/p' <<< "$info")"
cell=$(sed -n 's/^Pixel Size = (\([^,]*\),.*$/\1/p' <<< "$info")
if grep -q '^GEOGCRS\[' <<< "$info"; then
  geographic=yes
elif grep -q '^PROJCRS\[' <<< "$info"; then
  geographic=no
else
  geographic=$(awk -v x="$x0" -v y="$y0" -v c="$cell" -v nc="$ncol" -v nr="$nrow" 'BEGIN {
    x1 = x + nc * c; y1 = y - nr * c
    print (c < 0.1 && x >= -180 && x1 <= 360 && y <= 90 && y1 >= -90) ? "yes" : "no" }')
fi
scale=${QUICKLOOK_SCALE:-$([[ $geographic == yes ]] && echo 111120 || echo 1)}
zfactor=${QUICKLOOK_ZFACTOR:-$(awk -v c="$cell" -v s="$scale" 'BEGIN {
  z = c * s / 200; printf "%.1f", (z > 1 ? z : 1) }')}

hs=$scratch/hillshade.tif
run gdaldem hillshade -q -compute_edges -s "$scale" -z "$zfactor" "$dem_asc" "$hs"

# Pictures of small grids are enlarged so that each cell is a block of pixels
# (about 900 pixels on the longer side); grids of more than 4000 cells a side
# are reduced to 4000.
longer=$(( ncol > nrow ? ncol : nrow ))
if (( longer <= 900 )); then
  k=$(( 900 / longer ))
  outsize=(-outsize $((ncol * k)) $((nrow * k)) -r nearest)
elif (( longer > 4000 )); then
  outsize=(-outsize $((ncol * 4000 / longer)) $((nrow * 4000 / longer)) -r average)
else
  outsize=()
fi

mkdir -p -- "$out"
: > "$scratch/legend.txt"

# picture NAME.png LEGEND GDAL_CALC_ARGUMENTS...: the four --calc expressions
# give red, green, blue and opacity from the hillshade (A, 0 off the grid's
# data) and the layers passed; the PNG is written and its legend printed.
picture() {
  local png=$out/$1 legend=$2
  shift 2
  rm -f "$scratch/rgba.tif"
  run gdal_calc.py --quiet --hideNoData --type=Byte -A "$hs" "$@" --outfile="$scratch/rgba.tif"
  run gdal_translate -q -of PNG -a_nodata none "${outsize[@]}" "$scratch/rgba.tif" "$png"
  echo "$png: $legend" | tee -a "$scratch/legend.txt"
}

# count GRID CONDITION: the number of cells of GRID (C in CONDITION) where
# CONDITION holds.
count() {
  rm -f "$scratch/count.tif"
  run gdal_calc.py --quiet --hideNoData --NoDataValue=255 --type=Byte -C "$1" \
    --calc="where($2, 1, 0)" --outfile="$scratch/count.tif"
  gdalinfo -stats "$scratch/count.tif" | sed -n 's/^ *STATISTICS_MEAN=//p' |
    awk -v n=$((ncol * nrow)) '{ printf "%d", $1 * n + 0.5 }'
}

stem() { local b=${1##*[/\\]}; printf '%s' "${b%.*}"; }

# 1. The hillshade alone: grey relief, transparent off the grid's data.
picture "$(stem "$dem")_hillshade.png" \
  "hillshade of $dem (light from the north-west; -s $scale -z $zfactor)" \
  --calc=A --calc=A --calc=A --calc="where(A > 0, 255, 0)"

if [[ $program == drainsort ]]; then
  # 2. The cell-index grid: each cell's place in the top-down processing
  #    order, in a colour ramp from the first cell to the last, shaded by the
  #    hillshade so that the relief still shows.
  if [[ $flag_index == yes ]]; then
    idx=$(link "$(path "$indexgrid")" cellindex)
    fits "$indexgrid" "$idx"
    # Cell index numbers start at 1; everything else is off the grid's data.
    run gdal_calc.py --quiet --hideNoData --type=Int32 --NoDataValue=0 -A "$idx" \
      --calc="where(A >= 1, A, 0)" --outfile="$scratch/index.tif"
    last=$(gdalinfo -mm "$scratch/index.tif" | sed -n 's/.*Computed Min\/Max=[^,]*,\([0-9]*\).*/\1/p')
    cat > "$scratch/ramp.txt" <<'EOF2'
0%   253 231  37
25%   94 201  98
50%   33 145 140
75%   59  82 139
100%  68   1  84
nv     0   0   0
EOF2
    run gdaldem color-relief -q "$scratch/index.tif" "$scratch/ramp.txt" "$scratch/ramp.tif"
    shade="(0.3 + 0.7 * A / 255.0)"
    picture "DScelindxGrid_$suffix.png" \
      "cell index numbers of $indexgrid over the hillshade: yellow = top of the processing order (index 1), through green and blue, to dark purple = bottom (index ${last:-?})" \
      -R "$scratch/ramp.tif" --R_band=1 -G "$scratch/ramp.tif" --G_band=2 \
      -B "$scratch/ramp.tif" --B_band=3 -I "$scratch/index.tif" \
      --calc="where(I >= 1, R * $shade, A)" --calc="where(I >= 1, G * $shade, A)" \
      --calc="where(I >= 1, B * $shade, A)" --calc="where((I >= 1) | (A > 0), 255, 0)"
  fi

  # 3. The ridge crests: cells whose runoff spreads over (nearly) all of their
  #    neighbours, marked 1 in the ridge-crest grid.
  if [[ $flag_ridge == yes ]]; then
    ridge=$(link "$(path "$ridgegrid")" ridge)
    fits "$ridgegrid" "$ridge"
    crests=$(count "$ridge" "C == 1")
    (( crests > 0 )) ||
      note "no ridge-crest cells in $ridgegrid: only the uniform method (exponent 0) and the slope-power method (exponents between 0 and 20 other than 1) mark them"
    picture "DSridge_crest_$suffix.png" \
      "ridge crests of $ridgegrid over the hillshade: red = ridge-crest cell ($crests cells)" \
      -C "$ridge" \
      --calc="where(C == 1, 220, A)" --calc="where(C == 1, 0, A)" \
      --calc="where(C == 1, 0, A)" --calc="where((C == 1) | (A > 0), 255, 0)"
  fi
else
  # 4. For each tested grid, where its no-data cells differ from the reference
  #    grid's: extra cells (data in the tested grid only; the reference grid,
  #    and so its hillshade, has no data there) and missing cells (data in the
  #    reference grid only).
  for misgrid in "${misgrids[@]}"; do
    mis=$(link "$(path "$misgrid")" mismatch)
    fits "$misgrid" "$mis"
    name=${misgrid##*[/\\]}
    tested=${misgrid%"$name"}${name#NPmis_}
    extra=$(count "$mis" "C == 1")
    missing=$(count "$mis" "C == 2")
    picture "NPmis_$(stem "$tested").png" \
      "mismatches of $tested against $dem over the hillshade of $dem: orange = extra cell, data in $tested only ($extra cells); blue = missing cell, no data in $tested where $dem has data ($missing cells)" \
      -M "$mis" \
      --calc="where(M == 1, 240, where(M == 2, 0, A))" \
      --calc="where(M == 1, 140, where(M == 2, 90, A))" \
      --calc="where(M == 1, 0, where(M == 2, 255, A))" \
      --calc="where((M == 1) | (M == 2) | (A > 0), 255, 0)"
  done
fi

cp "$scratch/legend.txt" "$out/legend.txt"
echo "$out/legend.txt: the lines above"
