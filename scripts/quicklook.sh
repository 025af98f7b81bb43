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
# file):
#
#   drainsort
#     NAME_hillshade.png      the elevation grid (NAME: its file name without
#                             the extension) in colour over its hillshade
#     DScelindxGrid_SFX.png   the cell index numbers in a colour ramp over the
#                             hillshade: yellow where the processing order
#                             starts (index 1, the highest cells), through
#                             green and blue, to dark purple at its end (the
#                             outlets); when the run wrote the cell-index grid
#     DSaccumGrid_SFX.png     the accumulation (drainsort --accumulation) on a
#                             log scale over the hillshade, in blues that grow
#                             from see-through to dark: the channels show as
#                             lines; when the run wrote the accumulation grid
#     DSridge_crest_SFX.png   the ridge-crest cells in red over the hillshade;
#                             when the run wrote the ridge-crest grid (a method
#                             that never marks ridge crests says so in the
#                             picture's title and legend line)
#   nullprobe
#     NAME_hillshade.png      the reference grid over its hillshade
#     NPmis_NAME.png          for each tested grid with a mismatch grid
#                             (written by nullprobe --mismatch-grids): extra
#                             cells (data in the tested grid only) in orange,
#                             missing cells (no data in the tested grid) in
#                             blue, over the reference grid's hillshade
#
# With matplotlib (Debian: python3-matplotlib) each picture carries its
# legend: a title naming the grid file and the run's weighting method, a
# colour bar with units (elevation in metres, accumulation in cells, cell
# index as a rank) or the meaning of each colour, a scale bar in the grid's
# units and a north arrow; it is drawn by quicklook_draw.py beside this
# script. Grids of more than 1600 cells a side are reduced by GDAL to 1600
# pixels first (no picture is more than 2000 pixels on its long side). Without
# matplotlib, or with QUICKLOOK_NO_MATPLOTLIB=1, the pictures are drawn by
# GDAL's tools alone, with no text in them, each grid cell a square block of
# pixels (grey hillshade, at most 2000 pixels a side); the script says so on
# standard error and in legend.txt.
#
# Each picture gets one line printed with its legend; legend.txt in
# OUT_FOLDER repeats them.
#
# The hillshade lights the terrain from the north-west, 45 degrees high. A grid
# in degrees of latitude and longitude (a .prj that says so, or, without one,
# a cell size below 0.1 and corners that are longitudes and latitudes) is
# scaled by 111120 metres per degree; coarse grids get a vertical exaggeration
# of one per 200 m of cell size, so that their relief shows. To choose for
# yourself: QUICKLOOK_SCALE (gdaldem's -s) and QUICKLOOK_ZFACTOR (its -z).
#
# Needs GDAL's tools: gdalinfo, gdaldem, gdal_translate, gdalwarp (Debian: gdal-bin) and
# gdal_calc.py with Python's GDAL bindings (Debian: python3-gdal); matplotlib
# for the pictures with legends.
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

for tool in gdalinfo gdaldem gdal_translate gdalwarp gdal_calc.py; do
  command -v "$tool" >/dev/null 2>&1 ||
    die "$tool not found: install GDAL's tools (Debian: apt-get install gdal-bin python3-gdal)" 3
done
gdal_calc.py --help >/dev/null 2>&1 ||
  die "gdal_calc.py does not run: install Python's GDAL bindings (Debian: apt-get install python3-gdal)" 3
# The Python that has GDAL's bindings: Debian's own first (a python3 of
# another installation may come first on the PATH without them).
py=
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'from osgeo import gdal' >/dev/null 2>&1; then py=$candidate; break; fi
done
[[ -n $py ]] || die "no python3 with GDAL's bindings: install them (Debian: apt-get install python3-gdal)" 3
# Beside this script in the source tree; under share/terrain-toolkit/ where the
# package installs it (this script then being bin/terrain-quicklook).
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
draw=$here/quicklook_draw.py
[[ -f $draw ]] || draw=$here/../share/terrain-toolkit/quicklook_draw.py
[[ -f $draw ]] || die "quicklook_draw.py not found beside $here/ or in $here/../share/terrain-toolkit/" 3

# matplotlib draws the pictures with their legends; without it, GDAL's tools
# draw them without text.
fallback=
if [[ -n ${QUICKLOOK_NO_MATPLOTLIB:-} && ${QUICKLOOK_NO_MATPLOTLIB} != 0 ]]; then
  fallback="QUICKLOOK_NO_MATPLOTLIB is set"
elif ! "$py" -c 'import matplotlib' >/dev/null 2>&1; then
  fallback="matplotlib not found (Debian: apt-get install python3-matplotlib)"
fi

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
  [[ -n $(value 6) ]] || die "line 6 of $init holds no exponent" 2
  { read -r method; read -r marks; } < <("$py" "$draw" method "$exponent")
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
  accumgrid=${outpath}DSaccumGrid_$suffix.txt
  wfactors=${outpath}DSwfactorList_$suffix.txt
  [[ $flag_index == yes ]] ||
    note "no cell-index picture: the run did not write the cell-index grid (output flag 3 is F)"
  if [[ $flag_ridge == no ]]; then
    note "no ridge-crest picture: the run did not write the ridge-crest grid (output flag 6 is F)"
  elif [[ $method == D-infinity* ]]; then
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
  # The accumulation grid is written by drainsort --accumulation, after the
  # weighting-factor list of the same run: one older than that list is left
  # from an earlier run.
  flag_accum=no
  if [[ ! -f $(path "$accumgrid") ]]; then
    note "no accumulation picture: no $accumgrid (drainsort run without --accumulation)"
  elif [[ -f $(path "$wfactors") && $(path "$accumgrid") -ot $(path "$wfactors") ]]; then
    note "no accumulation picture: $accumgrid is older than $wfactors, a result of an earlier run"
  else
    flag_accum=yes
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
# files end in .txt); a .prj beside the grid goes along. A grid in GRASS's
# bounds header (north:, south:, ...), whose no-data cells are -9999 or *, is
# read through a copy instead: GDAL knows no no-data value for it and reads *
# as 0, so the copy says "null: -9999" and holds -9999 for *.
link() {
  local src=$1 dst=$scratch/$2.asc
  if awk 'NR == 1 { exit !(tolower($1) ~ /^(north|south|east|west|rows|cols):/) }' "$src"; then
    awk 'NR == 7 { print "null: -9999" } NR > 6 { gsub(/\*/, "-9999") } { print }' "$src" > "$dst"
  else
    ln -sf -- "$(realpath -- "$src")" "$dst"
  fi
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

# Every result grid read through its link, all checked before anything is
# drawn.
if [[ $program == drainsort ]]; then
  if [[ $flag_index == yes ]]; then
    idx=$(link "$(path "$indexgrid")" cellindex)
    fits "$indexgrid" "$idx"
  fi
  if [[ $flag_ridge == yes ]]; then
    ridge=$(link "$(path "$ridgegrid")" ridge)
    fits "$ridgegrid" "$ridge"
  fi
  if [[ $flag_accum == yes ]]; then
    acc=$(link "$(path "$accumgrid")" accum)
    fits "$accumgrid" "$acc"
  fi
else
  mislinks=()
  for (( i = 0; i < ${#misgrids[@]}; i++ )); do
    mislinks+=("$(link "$(path "${misgrids[i]}")" "mismatch$i")")
    fits "${misgrids[i]}" "${mislinks[i]}"
  done
fi

# --- Scale of the relief ------------------------------------------------------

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

stem() { local b=${1##*[/\\]}; printf '%s' "${b%.*}"; }

mkdir -p -- "$out"
: > "$scratch/legend.txt"

# --- Pictures with their legends (matplotlib) ---------------------------------

if [[ -z $fallback ]]; then
  args=(--out "$out" --program "$program" --init "$init" --dem "$dem_asc" "$dem"
        --scale "$scale" --zfactor "$zfactor" --geographic "$geographic"
        --hillshade "$(stem "$dem")_hillshade.png")
  if [[ $program == drainsort ]]; then
    args+=(--exponent "$exponent")
    [[ $flag_index == yes ]] && args+=(--index "$idx" "$indexgrid" "DScelindxGrid_$suffix.png")
    [[ $flag_accum == yes ]] && args+=(--accum "$acc" "$accumgrid" "DSaccumGrid_$suffix.png")
    if [[ $flag_ridge == yes ]]; then
      args+=(--ridge "$ridge" "$ridgegrid" "DSridge_crest_$suffix.png")
      [[ $marks == marks ]] ||
        note "no ridge-crest cells can be marked by $method: the ridge-crest picture says so"
    fi
  else
    for (( i = 0; i < ${#misgrids[@]}; i++ )); do
      name=${misgrids[i]##*[/\\]}
      args+=(--mismatch "${mislinks[i]}" "${misgrids[i]}" "${misgrids[i]%"$name"}${name#NPmis_}"
             "NPmis_$(stem "${name#NPmis_}").png")
    done
  fi
  # matplotlib keeps its font cache in MPLCONFIGDIR: the scratch folder, so
  # that nothing is left in the user's home.
  if ! MPLCONFIGDIR=$scratch/matplotlib "$py" "$draw" draw "${args[@]}" 2>"$scratch/draw.log" |
    tee -a "$scratch/legend.txt"; then
    cat "$scratch/draw.log" >&2
    die "quicklook_draw.py failed"
  fi
  cp "$scratch/legend.txt" "$out/legend.txt"
  echo "$out/legend.txt: the lines above"
  exit 0
fi

# --- Pictures by GDAL's tools alone -------------------------------------------

note "$fallback: the pictures are drawn by GDAL's tools alone, without titles, colour bars, scale bars or north arrows; their legends are in legend.txt"
echo "GDAL-only pictures ($fallback): no text in the pictures; their legends follow" > "$scratch/legend.txt"

# Pictures of small grids are enlarged so that each cell is a block of pixels
# (about 900 pixels on the longer side). Grids of more than 2000 cells a side
# are reduced to 2000 before anything is drawn, each by the resampling that
# suits it, so that the pictures are drawn at that size.
longer=$(( ncol > nrow ? ncol : nrow ))
outsize=()
if (( longer <= 900 )); then
  k=$(( 900 / longer ))
  outsize=(-outsize $((ncol * k)) $((nrow * k)) -r nearest)
fi
# drawn NAME GRID: the grid as drawn, GRID itself or its reduced copy.
drawn() {
  if (( longer > 2000 )); then printf '%s' "$scratch/$1-small.tif"; else printf '%s' "$2"; fi
}
# reduce NAME GRID RESAMPLING: the reduced copy, by gdalwarp's RESAMPLING
# (average for the relief, near for the cell index, max for the accumulation
# and for marks, so that a channel or a marked cell one cell wide is not lost
# in its block).
reduce() {
  if (( longer > 2000 )); then
    run gdalwarp -q -multi -wo NUM_THREADS=ALL_CPUS -ts $((ncol * 2000 / longer)) $((nrow * 2000 / longer)) \
      -r "$3" "$2" "$scratch/$1-small.tif"
  fi
}
# count GRID CONDITION NAME: the number of cells of GRID (C in CONDITION)
# where CONDITION holds, into the file NAME.count.
count() {
  run gdal_calc.py --quiet --hideNoData --NoDataValue=255 --type=Byte -C "$1" \
    --calc="where($2, 1, 0)" --outfile="$scratch/$3.tif"
  gdalinfo -stats "$scratch/$3.tif" | sed -n 's/^ *STATISTICS_MEAN=//p' |
    awk -v n=$((ncol * nrow)) '{ printf "%d", $1 * n + 0.5 }' > "$scratch/$3.count"
}

# Every grid is read here, in parallel: the hillshade, the reduced copies and
# the figures of the legends (the last cell index, the marked cells).
jobs=()
{ run gdaldem hillshade -q -compute_edges -s "$scale" -z "$zfactor" "$dem_asc" "$scratch/hillshade.tif"
  reduce hillshade "$scratch/hillshade.tif" average; } &
jobs+=($!)
if [[ $program == drainsort ]]; then
  if [[ $flag_index == yes ]]; then
    reduce cellindex "$idx" near & jobs+=($!)
    gdalinfo -mm "$idx" > "$scratch/cellindex.mm" & jobs+=($!)
  fi
  [[ $flag_accum == yes ]] && { reduce accum "$acc" max & jobs+=($!); }
  if [[ $flag_ridge == yes ]]; then
    reduce ridge "$ridge" max & jobs+=($!)
    count "$ridge" "C == 1" crests & jobs+=($!)
  fi
else
  for (( i = 0; i < ${#misgrids[@]}; i++ )); do
    reduce "mismatch$i" "${mislinks[i]}" max & jobs+=($!)
    count "${mislinks[i]}" "C == 1" "extra$i" & jobs+=($!)
    count "${mislinks[i]}" "C == 2" "missing$i" & jobs+=($!)
  done
fi
for job in "${jobs[@]}"; do wait "$job" || exit 1; done
hs=$(drawn hillshade "$scratch/hillshade.tif")

# picture NAME.png LEGEND GDAL_CALC_ARGUMENTS...: the four --calc expressions
# give red, green, blue and opacity from the hillshade (A, 0 off the grid's
# data) and the layers passed; the PNG is written and its legend printed.
picture() {
  local png=$out/$1 legend=$2
  shift 2
  rm -f "$scratch/rgba.tif"
  run gdal_calc.py --quiet --hideNoData --type=Byte -A "$hs" "$@" --outfile="$scratch/rgba.tif"
  run gdal_translate -q -of PNG -co ZLEVEL=3 -a_nodata none "${outsize[@]}" "$scratch/rgba.tif" "$png"
  echo "$png: $legend" | tee -a "$scratch/legend.txt"
}

# 1. The hillshade alone: grey relief, transparent off the grid's data.
picture "$(stem "$dem")_hillshade.png" \
  "hillshade of $dem (light from the north-west; -s $scale -z $zfactor)" \
  --calc=A --calc=A --calc=A --calc="where(A > 0, 255, 0)"

if [[ $program == drainsort ]]; then
  # 2. The cell-index grid: each cell's place in the top-down processing
  #    order, in a colour ramp from the first cell to the last, shaded by the
  #    hillshade so that the relief still shows.
  if [[ $flag_index == yes ]]; then
    last=$(sed -n 's/.*Computed Min\/Max=[^,]*,\([0-9]*\).*/\1/p' "$scratch/cellindex.mm")
    # Cell index numbers start at 1; everything else is off the grid's data.
    run gdal_calc.py --quiet --hideNoData --type=Int32 --NoDataValue=0 -A "$(drawn cellindex "$idx")" \
      --calc="where(A >= 1, A, 0)" --outfile="$scratch/index.tif"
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

  # 3. The accumulation: the runoff units passing through each cell, on a
  #    log scale (t, 0 for one unit, 1 for the largest), in blues from light
  #    to dark whose opacity grows from nothing below t = 0.3 to full at
  #    t = 0.7, so that the channels show as lines over the relief.
  if [[ $flag_accum == yes ]]; then
    run gdal_calc.py --quiet --hideNoData --type=Float32 --NoDataValue=-1 -C "$(drawn accum "$acc")" \
      --calc="where(C >= 1, log10(maximum(C, 1)), -1)" --outfile="$scratch/logacc.tif"
    lmax=$(gdalinfo -mm "$scratch/logacc.tif" | sed -n 's/.*Computed Min\/Max=[^,]*,\([-0-9.e+]*\).*/\1/p')
    lmax=$(awk -v m="${lmax:-1}" 'BEGIN { printf "%.6f", (m > 1 ? m : 1) }')
    t="(L / $lmax)"
    a="clip(($t - 0.3) / 0.4, 0, 1)"
    at() { awk -v m="$lmax" -v f="$1" 'BEGIN { printf "%.3g", 10 ^ (f * m) }'; }
    picture "DSaccumGrid_$suffix.png" \
      "accumulation of $accumgrid on a log scale over the hillshade: see-through = little (up to $(at 0.3) cells), then light to dark blue, opaque from $(at 0.7) cells, up to about $(at 1) cells" \
      -L "$scratch/logacc.tif" \
      --calc="where(L >= 0, A * (1 - $a) + (107 - 99 * $t) * $a, A)" \
      --calc="where(L >= 0, A * (1 - $a) + (174 - 126 * $t) * $a, A)" \
      --calc="where(L >= 0, A * (1 - $a) + (214 - 107 * $t) * $a, A)" \
      --calc="where((L >= 0) | (A > 0), 255, 0)"
  fi

  # 4. The ridge crests: cells whose runoff spreads over (nearly) all of their
  #    neighbours, marked 1 in the ridge-crest grid.
  if [[ $flag_ridge == yes ]]; then
    crests=$(< "$scratch/crests.count")
    (( crests > 0 )) ||
      note "no ridge-crest cells in $ridgegrid: only the uniform method (exponent 0) and the slope-power method (exponents between 0 and 20 other than 1) mark them"
    none=
    [[ $marks == marks ]] || none="; $method mark no ridge crests"
    picture "DSridge_crest_$suffix.png" \
      "ridge crests of $ridgegrid over the hillshade: red = ridge-crest cell ($crests cells)$none" \
      -C "$(drawn ridge "$ridge")" \
      --calc="where(C == 1, 220, A)" --calc="where(C == 1, 0, A)" \
      --calc="where(C == 1, 0, A)" --calc="where((C == 1) | (A > 0), 255, 0)"
  fi
else
  # 5. For each tested grid, where its no-data cells differ from the reference
  #    grid's: extra cells (data in the tested grid only; the reference grid,
  #    and so its hillshade, has no data there) and missing cells (data in the
  #    reference grid only).
  for (( i = 0; i < ${#misgrids[@]}; i++ )); do
    misgrid=${misgrids[i]}
    name=${misgrid##*[/\\]}
    tested=${misgrid%"$name"}${name#NPmis_}
    extra=$(< "$scratch/extra$i.count")
    missing=$(< "$scratch/missing$i.count")
    picture "NPmis_$(stem "$tested").png" \
      "mismatches of $tested against $dem over the hillshade of $dem: orange = extra cell, data in $tested only ($extra cells); blue = missing cell, no data in $tested where $dem has data ($missing cells)" \
      -M "$(drawn "mismatch$i" "${mislinks[i]}")" \
      --calc="where(M == 1, 240, where(M == 2, 0, A))" \
      --calc="where(M == 1, 140, where(M == 2, 90, A))" \
      --calc="where(M == 1, 0, where(M == 2, 255, A))" \
      --calc="where((M == 1) | (M == 2) | (A > 0), 255, 0)"
  done
fi

cp "$scratch/legend.txt" "$out/legend.txt"
echo "$out/legend.txt: the lines above"
