#!/usr/bin/env bash
# Builds both programs and runs them on the bundled examples, in build/example/.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target drainsort nullprobe
rm -rf build/example
mkdir -p build/example
cp -r examples/volcano examples/elev build/example/
touch build/example/.start
sleep 1
echo "== drainsort on examples/volcano (results in build/example/volcano/grids/)"
(cd build/example/volcano && ../../bin/drainsort </dev/null)
echo "== nullprobe on examples/elev (log in build/example/elev/NullprobeLog.txt)"
(cd build/example/elev && ../../bin/nullprobe </dev/null)
echo "== files written"
(cd build/example && find . -type f -newer .start | sort)
if command -v gdaldem >/dev/null && /usr/bin/python3 -c 'from osgeo import gdal' 2>/dev/null; then
  echo "== pictures of the results (scripts/quicklook.sh)"
  (cd build/example/volcano && ../../../scripts/quicklook.sh dsr_in.txt)
  (cd build/example/elev && ../../bin/nullprobe --mismatch-grids np_in.txt >/dev/null && ../../../scripts/quicklook.sh np_in.txt)
fi
