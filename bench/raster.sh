#!/usr/bin/env bash
# Reading rasters against reading ASCII grids, on the generated N x N case
# (default 4000, 16 million cells): the DEM and the direction grid are written
# as uncompressed GeoTIFF (Float32 and Int32, stripped) and as DEFLATE-tiled
# GeoTIFF (gdal_translate), then
#   - the reading stage of each DEM (sizing scan and grid reader, into work
#     arrays allocated afresh as a run does; bench/read_timing.cpp), and
#   - whole drainsort runs on each pair of grids (exponent 1.0, all outputs),
# each the median of three, the three kinds taken in turn, are printed beside
# their targets. The runs' results must be the same bytes.
#
#   bench/raster.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
N=${1:-4000}
data=${BENCH_DATA:-$root/bench/data}

scripts/install-deps.sh gdal-bin libbenchmark-dev time
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target drainsort gen_case read_timing >/dev/null
bin=$root/build-bench/bin

case_dir=$data/$N
if [ ! -f "$case_dir/np_in.txt" ]; then
  mkdir -p "$case_dir"
  echo "generating the ${N} x ${N} case in $case_dir" >&2
  (cd "$case_dir" && "$bin/gen_case" "$N")
fi
for kind in u d; do
  opts=()
  [ $kind = d ] && opts=(-co TILED=YES -co COMPRESS=DEFLATE)
  for g in dem dir; do
    t=$case_dir/${g}_$kind.tif
    ot=Float32
    [ $g = dir ] && ot=Int32
    [ -f "$t" ] || gdal_translate -q -ot $ot "${opts[@]}" "$case_dir/$g.asc" "$t"
  done
done

echo "== reading stage, ${N} x ${N} DEM (median of 3, the three taken in turn)"
cat "$case_dir"/dem.asc "$case_dir"/dem_u.tif "$case_dir"/dem_d.tif >/dev/null
timing=$("$bin/read_timing" 3 "$case_dir/dem.asc" "$case_dir/dem_u.tif" "$case_dir/dem_d.tif" 2>/dev/null)
read -r _ r_asc w_asc < <(sed -n 1p <<<"$timing")
read -r _ r_u w_u < <(sed -n 2p <<<"$timing")
read -r _ r_d w_d < <(sed -n 3p <<<"$timing")
printf "  %-36s %8.3f s   (into arrays touched before: %.3f s)\n" "ASCII grid ($(du -m "$case_dir/dem.asc" | cut -f1) MB)" "$r_asc" "$w_asc"
printf "  %-36s %8.3f s   (%.3f s)\n" "uncompressed Float32 GeoTIFF" "$r_u" "$w_u"
printf "  %-36s %8.3f s   (%.3f s)\n" "DEFLATE-tiled Float32 GeoTIFF" "$r_d" "$w_d"

# Whole runs: a folder per kind with links to its grids.
run_folder() {  # run_folder KIND DEM DIR
  local dir=$case_dir/raster-$1
  rm -rf "$dir"
  mkdir -p "$dir"
  ln -s "../$2" "$dir/$2"
  ln -s "../$3" "$dir/$3"
  sed "6s/.*/1.0 100000/; 8s/.*/$2/; 10s/.*/$3/" "$case_dir/dsr_in.txt" >"$dir/dsr_in.txt"
  echo "$dir"
}
declare -A folder times rss
folder[asc]=$(run_folder asc dem.asc dir.asc)
folder[u]=$(run_folder u dem_u.tif dir_u.tif)
folder[d]=$(run_folder d dem_d.tif dir_d.tif)
for k in 1 2 3; do
  for kind in asc u d; do
    dir=${folder[$kind]}
    (cd "$dir" && rm -f DS*.txt DS*.prj DrainsortLog.txt)
    sync
    cat "$case_dir"/dem* "$case_dir"/dir* >/dev/null
    /usr/bin/time -f "%e %M" -o "$dir/time.txt" bash -c "cd '$dir' && '$bin/drainsort' < /dev/null > /dev/null 2>&1"
    grep -q "Drainsort finished normally" "$dir/DrainsortLog.txt" || { echo "drainsort failed in $dir" >&2; exit 1; }
    read -r t m <"$dir/time.txt"
    times[$kind]="${times[$kind]:-} $t"
    [ "${rss[$kind]:-0}" -gt "$m" ] || rss[$kind]=$m
  done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | sed -n 2p; }
t_asc=$(median "${times[asc]}")
t_u=$(median "${times[u]}")
t_d=$(median "${times[d]}")
same=yes
for f in "${folder[asc]}"/DS*.txt; do
  for kind in u d; do
    cmp -s "$f" "${folder[$kind]}/$(basename "$f")" || same=NO
  done
done
echo
echo "== whole drainsort runs, exponent 1.0, all outputs (median of 3, taken in turn)"
cells=$((N * N))
per_cell() { awk "BEGIN{printf \"%.1f\", $1 * 1024 / $cells}"; }
printf "  %-36s %8.2f s   %5.1f bytes/cell   (runs:%s)\n" "ASCII grids" "$t_asc" "$(per_cell "${rss[asc]}")" "${times[asc]}"
printf "  %-36s %8.2f s   %5.1f bytes/cell   (runs:%s)\n" "uncompressed GeoTIFF" "$t_u" "$(per_cell "${rss[u]}")" "${times[u]}"
printf "  %-36s %8.2f s   %5.1f bytes/cell   (runs:%s)\n" "DEFLATE-tiled GeoTIFF" "$t_d" "$(per_cell "${rss[d]}")" "${times[d]}"
echo "  the same result bytes from all three: $same"

verdict() { awk "BEGIN{exit !($1)}" && echo holds || echo MISSED; }
echo
echo "targets:"
printf "  %-58s %8.3f   target <= 0.2     %s\n" "reading, uncompressed GeoTIFF / ASCII" "$(awk "BEGIN{print $r_u/$r_asc}")" \
  "$(verdict "$r_u <= 0.2 * $r_asc")"
printf "  %-58s %8.3f   target <= 0.5     %s\n" "reading, DEFLATE-tiled GeoTIFF / ASCII" "$(awk "BEGIN{print $r_d/$r_asc}")" \
  "$(verdict "$r_d <= 0.5 * $r_asc")"
printf "  %-58s %8.3f   target < 1        %s\n" "whole run, uncompressed GeoTIFF / ASCII" "$(awk "BEGIN{print $t_u/$t_asc}")" \
  "$(verdict "$t_u < $t_asc")"
printf "  %-58s %8.3f   target < 1        %s\n" "whole run, DEFLATE-tiled GeoTIFF / ASCII" "$(awk "BEGIN{print $t_d/$t_asc}")" \
  "$(verdict "$t_d < $t_asc")"
