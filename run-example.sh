#!/usr/bin/env bash
# Builds the three programs and runs them on the bundled examples, in
# build/example/, then draws the pictures of the results (scripts/quicklook.sh):
#   gorillas/  a raw GeoTIFF DEM: drainprep makes drainsort's grids and its
#              initialization file, then drainsort runs on them
#   volcano/   drainsort on a filled DEM and GRASS's directions, two methods
#   elev/      nullprobe on a DEM and four grids made from it
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh gdal-bin python3-gdal python3-matplotlib
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target drainsort nullprobe drainprep
rm -rf build/example
mkdir -p build/example
cp -r examples/gorillas examples/volcano examples/elev build/example/
touch build/example/.start
sleep 1
# The second volcano run weighs uniformly, which marks ridge crests (the
# first, by slope, never does). It runs first, with its own suffix and its log
# renamed, so that the first run's files are all there as that run writes
# them (its grid-size file and log included). It also writes the
# accumulation grid.
accumulation=(--accumulation)
echo "== drainprep on examples/gorillas/gorillas_dem.tif, then drainsort on what it made (dsr_in.txt)"
(cd build/example/gorillas && ../../bin/drainprep --init dsr_in.txt gorillas_dem.tif </dev/null &&
  ../../bin/drainsort --accumulation dsr_in.txt </dev/null)
echo "== drainsort on examples/volcano, uniform weights (dsr_uniform.txt; log in DrainsortLog_uniform.txt)"
(cd build/example/volcano && ../../bin/drainsort "${accumulation[@]}" dsr_uniform.txt </dev/null &&
  mv DrainsortLog.txt DrainsortLog_uniform.txt)
echo "== drainsort on examples/volcano (results in build/example/volcano/grids/)"
(cd build/example/volcano && ../../bin/drainsort </dev/null)
echo "== nullprobe on examples/elev (log in build/example/elev/NullprobeLog.txt)"
(cd build/example/elev && ../../bin/nullprobe </dev/null)
echo "== files written"
(cd build/example && find . -type f -newer .start | sort)
if command -v gdaldem >/dev/null && /usr/bin/python3 -c 'from osgeo import gdal' 2>/dev/null; then
  echo "== pictures of the results (scripts/quicklook.sh; legends drawn in when matplotlib is installed)"
  (cd build/example/gorillas && ../../../scripts/quicklook.sh dsr_in.txt)
  (cd build/example/volcano && ../../../scripts/quicklook.sh dsr_in.txt &&
    ../../../scripts/quicklook.sh dsr_uniform.txt quicklook-uniform)
  (cd build/example/elev && ../../bin/nullprobe --mismatch-grids np_in.txt >/dev/null && ../../../scripts/quicklook.sh np_in.txt)
fi
