#!/usr/bin/env bash
# The tree follows its .clang-format: every C++ file of the sources, tests,
# benchmarks and fuzz targets, as clang-format would leave it.
#   format_test.sh CLANG_FORMAT SOURCE_ROOT
set -euo pipefail
cd "$2"
find gridio process indexing matching drainprep tests bench fuzz \( -name '*.cpp' -o -name '*.hpp' \) -print0 |
  xargs -0 "$1" --dry-run --Werror
