#!/usr/bin/env bash
# Builds and runs every test twice: optimised (build/) and with AddressSanitizer
# and UndefinedBehaviorSanitizer (build-asan/), from the presets of
# CMakePresets.json. `ctest --preset release -L golden` runs one kind of test
# (labels: unit, golden, faults, cli, fuzz, tools).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh gdal-bin python3-gdal python3-matplotlib file lintian clang-format
jobs="$(nproc)"
for preset in release asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
