#!/usr/bin/env bash
# Benchmark of drainprep, printing every figure beside its target:
#   - on the benchmark's N x N DEM before filling (gen_case N --raw: the relief
#     with its hollows and noise pits kept) and on the gorillas DEM, the whole
#     drainprep run against GRASS r.terraflow -s with its import and export
#     (r.in.gdal, r.terraflow, r.out.gdal of the filled map and the directions,
#     in a temporary XY location), the two taken in turn;
#   - against drainsort's own run on the grids drainprep wrote (its --init file);
#   - growth, time(8000 x 8000) / time(4000 x 4000), against n log n;
#   - peak memory in bytes per grid cell (/usr/bin/time -v), with --depth too.
# Times are medians of RUNS runs (default 3), each from a warm page cache with
# earlier results removed. The cases are kept in ${BENCH_DATA:-bench/data}.
# The 8000 x 8000 DEM is about 0.5 GB of text and its results as much again.
#
#   bench/drainprep.sh [N]    (N default 4000; growth needs N = 4000)
#   GROWTH=0 bench/drainprep.sh     skips the 8000 x 8000 case
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
N=${1:-4000}
RUNS=${RUNS:-3}
GROWTH=${GROWTH:-1}
data=${BENCH_DATA:-$root/bench/data}

scripts/install-deps.sh time >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target drainprep drainsort gen_case >/dev/null
bin=$root/build-bench/bin
have_grass=0
command -v grass >/dev/null 2>&1 && have_grass=1

raw_case() {  # raw_case N -> folder holding dem_raw.asc
  local dir=$data/raw-$1
  if [ ! -f "$dir/dem_raw.asc" ]; then
    mkdir -p "$dir"
    echo "generating the $1 x $1 DEM before filling in $dir" >&2
    (cd "$dir" && "$bin/gen_case" "$1" --raw)
  fi
  echo "$dir"
}

gorillas_case() {
  local dir=$data/gorillas
  mkdir -p "$dir"
  cp -f "$root/tests/data/gorillas/gorillas_dem.asc" "$dir/dem_raw.asc"
  echo "$dir"
}

# A run folder with a link to the case's DEM.
run_folder() {  # run_folder CASE NAME
  local dir=$1/run-$2
  rm -rf "$dir"
  mkdir -p "$dir"
  ln -s ../dem_raw.asc "$dir/dem_raw.asc"
  echo "$dir"
}

# One timed run: "seconds kilobytes".
timed_once() {  # timed_once FOLDER CLEANUP-GLOB COMMAND
  local dir=$1 clean=$2 cmd=$3
  (cd "$dir" && rm -rf $clean)
  sync
  cat "$dir"/*.asc >/dev/null 2>&1 || true
  /usr/bin/time -v -o "$dir/time.txt" bash -c "cd '$dir' && $cmd < /dev/null > '$dir/out.txt' 2>&1" || true
  local wall rss
  wall=$(awk -F': ' '/Elapsed/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$dir/time.txt")
  rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$dir/time.txt")
  echo "$wall $rss"
}

median() { tr ' ' '\n' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

dp_cmd="'$bin/drainprep' -q --init dsr_in.txt dem_raw.asc"
dp_clean="dem_raw_* dsr_in.txt DrainprepLog.txt"
ds_cmd="'$bin/drainsort' -q dsr_in.txt"
ds_clean="DS*.txt DrainsortLog.txt"
grass_cmd="grass --tmp-location XY --exec bash -c 'r.in.gdal -o --quiet input=dem_raw.asc output=dem && g.region raster=dem && r.terraflow -s --quiet elevation=dem filled=filled direction=dir memory=2000 && r.out.gdal --quiet -c input=filled output=grass_filled.asc format=AAIGrid nodata=-9999 && r.out.gdal --quiet -c input=dir output=grass_dir.asc format=AAIGrid nodata=-9999'"
grass_clean="grass_*"

# Drainprep and GRASS in turn, then drainsort on drainprep's results:
# "drainprep-seconds grass-seconds drainsort-seconds drainprep-kB".
compare() {  # compare CASE
  local dp gr ds
  dp=$(run_folder "$1" drainprep)
  gr=$(run_folder "$1" grass)
  local tp=() tg=() ts=() mem=0
  for _ in $(seq "$RUNS"); do
    read -r t m < <(timed_once "$dp" "$dp_clean" "$dp_cmd")
    grep -q "Drainprep finished normally" "$dp/DrainprepLog.txt" || { echo "drainprep failed in $dp" >&2; exit 1; }
    tp+=("$t")
    [ "$m" -gt "$mem" ] && mem=$m
    if [ "$have_grass" = 1 ]; then
      read -r t _ < <(timed_once "$gr" "$grass_clean" "$grass_cmd")
      [ -f "$gr/grass_filled.asc" ] || { echo "GRASS wrote no filled map in $gr; see $gr/out.txt" >&2; exit 1; }
      tg+=("$t")
    fi
  done
  for _ in $(seq "$RUNS"); do
    read -r t _ < <(timed_once "$dp" "$ds_clean" "$ds_cmd")
    grep -q "Drainsort finished normally" "$dp/DrainsortLog.txt" || { echo "drainsort failed in $dp" >&2; exit 1; }
    ts+=("$t")
  done
  rm -f "$dp"/DS*.txt
  local g="nan"
  [ "$have_grass" = 1 ] && g=$(echo "${tg[*]}" | median)
  echo "$(echo "${tp[*]}" | median) $g $(echo "${ts[*]}" | median) $mem"
}

verdict() { awk "BEGIN{exit !($1)}" && echo holds || echo MISSED; }
row() {  # row TEXT VALUE TARGET-TEXT CONDITION
  printf "  %-58s %9s   %-16s %s\n" "$1" "$2" "$3" "$(verdict "$4")"
}

case_dir=$(raw_case "$N")
cells=$((N * N))
gor=$(gorillas_case)
gor_cells=$((463 * 381))

read -r t_dp t_gr t_ds m_dp < <(compare "$case_dir")
read -r g_dp g_gr g_ds g_m < <(compare "$gor")

# Peak memory with the depth grid as well (a copy of the DEM more).
dd=$(run_folder "$case_dir" depth)
read -r _ m_depth < <(timed_once "$dd" "$dp_clean" "'$bin/drainprep' -q --depth --init dsr_in.txt dem_raw.asc")
rm -rf "$dd"

echo
echo "== drainprep, ${N} x ${N} DEM before filling ($cells cells) and gorillas ($gor_cells cells); medians of $RUNS"
sed -n '/Data cells/,/Outlets/p' "$case_dir/run-drainprep/DrainprepLog.txt" | sed 's/^/   /'
printf "  %-44s %8.2f s   gorillas %6.2f s\n" "drainprep --init (whole run)" "$t_dp" "$g_dp"
[ "$have_grass" = 1 ] &&
  printf "  %-44s %8.2f s   gorillas %6.2f s\n" "GRASS r.in.gdal, r.terraflow -s, r.out.gdal" "$t_gr" "$g_gr"
printf "  %-44s %8.2f s   gorillas %6.2f s\n" "drainsort on drainprep's results" "$t_ds" "$g_ds"
echo
echo "targets:"
if [ "$have_grass" = 1 ]; then
  s=$(awk "BEGIN{print $t_gr/$t_dp}")
  row "GRASS r.terraflow -s with import, export / drainprep" "$(printf %.1f "$s")" "target >= 10" "$s >= 10"
  s=$(awk "BEGIN{print $g_gr/$g_dp}")
  row "  the same on gorillas" "$(printf %.1f "$s")" "target >= 10" "$s >= 10"
else
  echo "  (GRASS is not installed: no comparison with r.terraflow)"
fi
s=$(awk "BEGIN{print $t_dp/$t_ds}")
row "drainprep / drainsort on the same grids" "$(printf %.2f "$s")" "target <= 1.0" "$s <= 1.0"
s=$(awk "BEGIN{print $g_dp/$g_ds}")
row "  the same on gorillas" "$(printf %.2f "$s")" "target <= 1.0" "$s <= 1.0"
b=$(awk "BEGIN{print $m_dp*1024/$cells}")
row "peak memory, bytes per cell" "$(printf %.2f "$b")" "target <= 16" "$b <= 16"
b=$(awk "BEGIN{print $m_depth*1024/$cells}")
row "peak memory, bytes per cell, with --depth" "$(printf %.2f "$b")" "target <= 16" "$b <= 16"

if [ "$N" = 4000 ] && [ "$GROWTH" = 1 ]; then
  big=$(raw_case 8000)
  d4=$(run_folder "$case_dir" growth)
  d8=$(run_folder "$big" growth)
  t4=() t8=() m8=0
  for _ in $(seq "$RUNS"); do
    read -r t _ < <(timed_once "$d4" "$dp_clean" "$dp_cmd")
    t4+=("$t")
    read -r t m < <(timed_once "$d8" "$dp_clean" "$dp_cmd")
    grep -q "Drainprep finished normally" "$d8/DrainprepLog.txt" || { echo "drainprep failed in $d8" >&2; exit 1; }
    t8+=("$t")
    [ "$m" -gt "$m8" ] && m8=$m
  done
  a=$(echo "${t4[*]}" | median)
  z=$(echo "${t8[*]}" | median)
  g=$(awk "BEGIN{print $z/$a}")
  # n log n from 4000^2 to 8000^2 cells, and 1.2 times it.
  lim=$(awk 'BEGIN{n1=4000*4000; n2=8000*8000; printf "%.2f", 1.2*n2*log(n2)/(n1*log(n1))}')
  row "growth, time(8000^2) / time(4000^2) ($(printf %.2f "$z") s / $(printf %.2f "$a") s)" "$(printf %.2f "$g")" \
    "target <= $lim" "$g <= $lim"
  b=$(awk "BEGIN{print $m8*1024/(8000*8000)}")
  row "peak memory at 8000 x 8000, bytes per cell" "$(printf %.2f "$b")" "target <= 16" "$b <= 16"
  rm -rf "$d4" "$d8"
fi
