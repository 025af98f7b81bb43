#!/usr/bin/env bash
# Benchmark of both programs on a generated N x N case (default 4000), printing
# every figure beside its target, and of drainsort on an L x L plane with a
# flat lake and on its twin without the lake (default 2000). With N of 8000 or
# more it adds the figures of scale: the peak memory per cell at N x N and the
# growth from N/2 x N/2. The cases are
# generated once into ${BENCH_DATA:-bench/data} and kept; each timed run starts
# from a warm page cache, with earlier results removed and written data
# flushed first.
#
#   bench/run.sh [N [L]]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
N=${1:-4000}
L=${2:-2000}
data=${BENCH_DATA:-$root/bench/data}

scripts/install-deps.sh gdal-bin libbenchmark-dev time
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target drainsort nullprobe gen_case bench_targets order_timing >/dev/null
bin=$root/build-bench/bin

make_case() {  # make_case N [lake|nolake] -> folder
  local n=$1 kind=${2:-} dir=$data/${2:+$2-}$1 last=np_in.txt
  [ -n "$kind" ] && last=dsr_in.txt  # the file the generator writes last
  if [ ! -f "$dir/$last" ]; then
    mkdir -p "$dir"
    echo "generating the ${n} x ${n} ${kind:-relief} case in $dir" >&2
    (cd "$dir" && "$bin/gen_case" $kind "$n")
  fi
  echo "$dir"
}

# A run folder with links to the case's grids and its own initialization file.
run_folder() {  # run_folder CASE NAME EXPONENT
  local dir=$1/run-$2
  rm -rf "$dir"
  mkdir -p "$dir"
  for f in dem.asc dir.asc slope.asc; do ln -s "../$f" "$dir/$f"; done
  sed "6s/.*/$3 100000/" "$1/dsr_in.txt" > "$dir/dsr_in.txt"
  cp "$1/np_in.txt" "$dir/"
  echo "$dir"
}

# Times a command in a folder: its wall time and peak memory, "seconds kilobytes".
once() {  # once FOLDER CLEANUP-GLOB COMMAND...
  local dir=$1 clean=$2
  shift 2
  (cd "$dir" && rm -f $clean)
  sync
  cat "$dir"/*.asc > /dev/null
  /usr/bin/time -v -o "$dir/time.txt" bash -c "cd '$dir' && $* < /dev/null > /dev/null 2>&1" || true
  awk -F': ' '/Elapsed/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; w=s} /Maximum resident/ {m=$2}
              END {print w, m}' "$dir/time.txt"
}
# The best wall time of $runs runs, and the most memory.
runs=2
[ "$N" -ge 8000 ] && runs=1  # a 100-million-cell run writes about 20 GB; once is enough
timed() {  # timed FOLDER CLEANUP-GLOB COMMAND...
  local best="" mem=0 wall rss
  for k in $(seq "$runs"); do
    read -r wall rss < <(once "$@")
    if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; fi
    [ "$rss" -gt "$mem" ] && mem=$rss
  done
  echo "$best $mem"
}
median3() { printf "%s\n" "$@" | sort -g | sed -n 2p; }

case_dir=$(make_case "$N")
cells=$((N * N))
e1=$(run_folder "$case_dir" exp1 1.0)
di=$(run_folder "$case_dir" dinf -1.0)

read -r t_exp1 m_exp1 < <(timed "$e1" "DS*.txt DrainsortLog.txt" "$bin/drainsort")
out_bytes=$(du -cb "$e1"/DS*.txt | tail -1 | cut -f1)
if ! grep -q "Drainsort finished normally" "$e1/DrainsortLog.txt"; then
  echo "drainsort did not finish on the ${N} x ${N} case; see $e1/DrainsortLog.txt" >&2
  exit 1
fi
sweeps=$(grep -c "corrections" "$e1/DrainsortLog.txt")
[ "$N" -ge 8000 ] && rm -f "$e1"/DS*.txt  # room on the disk for the next run
read -r t_dinf m_dinf < <(timed "$di" "DS*.txt DrainsortLog.txt" "$bin/drainsort")
[ "$N" -ge 8000 ] && rm -f "$di"/DS*.txt
read -r t_np m_np < <(timed "$e1" "NP* NullprobeLog.txt" "$bin/nullprobe")
read -r t_gdal m_gdal < <(timed "$e1" "gdal_copy.*" "gdal_translate -q -of AAIGrid dem.asc gdal_copy.asc")

echo
echo "== ${N} x ${N} case: $cells cells, $sweeps correction sweeps, $((out_bytes / 1000000)) MB of results"
printf "  %-44s %8.2f s  %6d MB  %5.1f bytes/cell\n" "drainsort, exponent 1.0, all outputs" "$t_exp1" $((m_exp1 / 1024)) "$(awk "BEGIN{print $m_exp1*1024/$cells}")"
printf "  %-44s %8.2f s  %6d MB  %5.1f bytes/cell\n" "drainsort, D-infinity, all outputs" "$t_dinf" $((m_dinf / 1024)) "$(awk "BEGIN{print $m_dinf*1024/$cells}")"
printf "  %-44s %8.2f s  %6d MB\n" "nullprobe, DEM and two tested grids" "$t_np" $((m_np / 1024))
printf "  %-44s %8.2f s  %6d MB\n" "gdal_translate -of AAIGrid (copy of the DEM)" "$t_gdal" $((m_gdal / 1024))
echo
if [ "$N" -le 5000 ]; then
  "$bin/bench_targets" "$case_dir"
else
  echo "(the stage figures 1 to 4 are measured on the 4000 x 4000 case: bench/run.sh 4000)"
  echo
  echo "targets:"
fi

verdict() { awk "BEGIN{exit !($1)}" && echo holds || echo MISSED; }
echo "  5 whole run / gdal_translate copy                           $(awk "BEGIN{printf \"%8.2f\", $t_exp1/$t_gdal}")   target <= 1.0      $(verdict "$t_exp1 <= $t_gdal")"
mem_ratio=$(awk "BEGIN{print $m_exp1*1024/$cells}")
mem_ratio_d=$(awk "BEGIN{print $m_dinf*1024/$cells}")
echo "  6 peak memory, bytes per grid cell (exponent 1.0)            $(printf "%8.2f" "$mem_ratio")   target <= 40       $(verdict "$mem_ratio <= 40")"
echo "  6 peak memory, bytes per grid cell (D-infinity)              $(printf "%8.2f" "$mem_ratio_d")   target <= 40       $(verdict "$mem_ratio_d <= 40")"
if [ "$N" = 4000 ]; then
  half=$(make_case 2000)
  h1=$(run_folder "$half" exp1 1.0)
  read -r t_half _ < <(timed "$h1" "DS*.txt DrainsortLog.txt" "$bin/drainsort")
  growth=$(awk "BEGIN{print $t_exp1/$t_half}")
  echo "  7 growth, time(4000 x 4000) / time(2000 x 2000) ($(printf "%.2f" "$t_half") s)  $(printf "%8.2f" "$growth")   target <= 4.6      $(verdict "$growth <= 4.6")"
fi
if [ "$N" -ge 10000 ]; then
  echo "  7 the ${N} x ${N} grid ran to the end with all outputs            yes    target: yes        holds"
fi

# The lake: an L x L plane with a valley whose middle L/2 x L/2 block is one
# flat at the level of its spill point, and the same plane without it; whole
# drainsort runs, three of each taken in turn, medians.
lake=$(make_case "$L" lake)
twin=$(make_case "$L" nolake)
t_lake=() t_twin=()
for k in 1 2 3; do
  read -r w _ < <(once "$lake" "DS*.txt DrainsortLog.txt" "$bin/drainsort")
  t_lake+=("$w")
  read -r w _ < <(once "$twin" "DS*.txt DrainsortLog.txt" "$bin/drainsort")
  t_twin+=("$w")
done
for f in "$lake" "$twin"; do
  if ! grep -q "Drainsort finished normally" "$f/DrainsortLog.txt"; then
    echo "drainsort did not finish on $f; see $f/DrainsortLog.txt" >&2
    exit 1
  fi
done
m_lake=$(median3 "${t_lake[@]}")
m_twin=$(median3 "${t_twin[@]}")
lake_sweeps=$(grep -c "corrections" "$lake/DrainsortLog.txt")
lake_swaps=$(awk '/corrections/ {s += $4} END {print s}' "$lake/DrainsortLog.txt")
lake_ratio=$(awk "BEGIN{print $m_lake/$m_twin}")
echo "  8 lake case / its twin without the lake ($(printf "%.2f" "$m_lake") s, $(printf "%.2f" "$m_twin") s)      $(printf "%8.2f" "$lake_ratio")   target <= 3        $(verdict "$lake_ratio <= 3")"
echo "    (${L} x ${L}, a flat lake of $((L / 2)) x $((L / 2)): $lake_sweeps sweeps, $lake_swaps swaps; medians of three runs each, taken in turn)"

# The whole run against its floor, the ordering alone (one thread, as a run
# makes it), on the M x M case (M = 4000, or N/2 when N is 8000 or more); and
# the accumulation's cost on the same case: whole runs with and without
# --accumulation. Three of each, taken in turn, medians.
M=$N
[ "$N" -ge 8000 ] && M=$((N / 2))
[ "$M" != 4000 ] && [ "$N" -lt 8000 ] && M=4000
floor_case=$(make_case "$M")
fl=$(run_folder "$floor_case" floor 1.0)
t_whole=() t_order=() t_acc=() m_plain=0 m_acc=0
for k in 1 2 3; do
  read -r w m < <(once "$fl" "DS*.txt DrainsortLog.txt" "$bin/drainsort")
  t_whole+=("$w")
  [ "$m" -gt "$m_plain" ] && m_plain=$m
  t_order+=("$("$bin/order_timing" "$fl")")
  read -r w m < <(once "$fl" "DS*.txt DrainsortLog.txt" "$bin/drainsort --accumulation")
  t_acc+=("$w")
  [ "$m" -gt "$m_acc" ] && m_acc=$m
  [ "$M" -ge 8000 ] && rm -f "$fl"/DS*.txt
done
if ! grep -q "Drainsort finished normally" "$fl/DrainsortLog.txt"; then
  echo "drainsort --accumulation did not finish on $fl; see $fl/DrainsortLog.txt" >&2
  exit 1
fi
rm -f "$fl"/DS*.txt
mw=$(median3 "${t_whole[@]}") mo=$(median3 "${t_order[@]}") ma=$(median3 "${t_acc[@]}")
floor_ratio=$(awk "BEGIN{print $mw/$mo}")
acc_ratio=$(awk "BEGIN{print $ma/$mw}")
acc_bytes=$(awk "BEGIN{print ($m_acc-$m_plain)*1024/($M*$M)}")
echo "  9 whole run / the ordering alone, ${M} x ${M} ($(printf "%.2f" "$mw") s, $(printf "%.2f" "$mo") s)  $(printf "%8.2f" "$floor_ratio")   target <= 1.5      $(verdict "$floor_ratio <= 1.5")"
echo " 10 --accumulation, time / time without it ($(printf "%.2f" "$ma") s)       $(printf "%8.2f" "$acc_ratio")   target <= 1.10     $(verdict "$acc_ratio <= 1.10")"
echo " 10 --accumulation, more peak memory, bytes per grid cell        $(printf "%8.2f" "$acc_bytes")   target <= 4        $(verdict "$acc_bytes <= 4")"
echo "    (medians of three runs each, taken in turn)"

# Scale: three whole runs at N x N and at N/2 x N/2, taken in turn, medians;
# the peak memory per cell of the N x N runs.
if [ "$N" -ge 8000 ]; then
  big=$(run_folder "$case_dir" scale 1.0)
  t_big=() t_half=() m_big=0
  for k in 1 2 3; do
    read -r w m < <(once "$big" "DS*.txt DrainsortLog.txt" "$bin/drainsort")
    t_big+=("$w")
    [ "$m" -gt "$m_big" ] && m_big=$m
    rm -f "$big"/DS*.txt
    read -r w _ < <(once "$fl" "DS*.txt DrainsortLog.txt" "$bin/drainsort")
    t_half+=("$w")
    rm -f "$fl"/DS*.txt
  done
  mb=$(median3 "${t_big[@]}") mh=$(median3 "${t_half[@]}")
  big_bytes=$(awk "BEGIN{print $m_big*1024/$cells}")
  scale_growth=$(awk "BEGIN{print $mb/$mh}")
  echo " 11 peak memory at ${N} x ${N}, bytes per grid cell           $(printf "%8.2f" "$big_bytes")   target <= 24       $(verdict "$big_bytes <= 24")"
  echo " 12 growth, time(${N} x ${N}) / time(${M} x ${M}) ($(printf "%.2f" "$mb") s, $(printf "%.2f" "$mh") s)  $(printf "%8.2f" "$scale_growth")   target <= 4.4      $(verdict "$scale_growth <= 4.4")"
  echo "    (medians of three runs each, taken in turn)"
fi
