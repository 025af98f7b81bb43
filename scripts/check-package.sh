#!/usr/bin/env bash
# Builds the Debian package of a configured and built Release tree and checks it.
#
# Usage: scripts/check-package.sh BUILD_DIR
#
# Runs `cpack -G DEB` in BUILD_DIR, lists the package's contents (dpkg-deb -c)
# and control fields (dpkg-deb -I), and fails unless the three programs and
# their manual pages are in it where they belong, the control fields are those of
# the package (name, version, dependencies found by dpkg-shlibdeps), and the
# programs unpacked from it answer --version.
#
# Needs these Debian packages: cmake (cpack), dpkg (dpkg-deb), dpkg-dev
# (dpkg-shlibdeps, which CPack runs for the dependencies), file (CPack finds
# the executables with it), gzip; and lintian, where installed, must report no
# error.
#   apt-get install cmake dpkg-dev file gzip
#
# Exit status: 0 the package is complete, 1 it is not (or cpack failed),
# 2 a usage error or a missing tool.
set -euo pipefail

usage() {
  echo "usage: $0 BUILD_DIR   (a configured and built Release build tree)" >&2
  exit 2
}
[ $# -eq 1 ] || usage
build_dir=$1
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  echo "$0: $build_dir is not a configured CMake build tree (no CMakeCache.txt)" >&2
  exit 2
fi
build_dir=$(cd "$build_dir" && pwd)
if [ ! -f "$build_dir/CPackConfig.cmake" ]; then
  echo "$0: $build_dir has no CPackConfig.cmake: configure it with a CMakeLists.txt that includes cmake/Packaging.cmake" >&2
  exit 2
fi

missing=()
for tool in cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file gzip:gzip; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$0: missing tools; install the Debian packages: ${missing[*]}" >&2
  exit 2
fi

cache_value() {  # the value of a cache entry, empty when it is not set
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt" | head -n 1
}
cache_true() {  # whether a cache entry is set to a true value, as CMake reads it
  grep -Eqix '(1|on|yes|true|y)' <<<"$(cache_value "$1")"
}
if cache_true TERRAIN_SANITIZE || cache_true TERRAIN_FUZZ; then
  echo "$0: $build_dir is a sanitizer or fuzzing build; package a Release build" >&2
  exit 2
fi
build_type=$(cache_value CMAKE_BUILD_TYPE)
if [ "$build_type" != Release ]; then
  echo "$0: warning: $build_dir is a '${build_type:-no type}' build, not Release" >&2
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== cpack -G DEB in $build_dir"
log=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$log" "$scratch"' EXIT
if ! (cd "$build_dir" && cpack -G DEB) >"$log" 2>&1; then
  cat "$log"
  echo "FAIL: cpack -G DEB failed" >&2
  exit 1
fi
cat "$log"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$log" | tail -n 1)
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "FAIL: cpack named no .deb file that exists" >&2
  exit 1
fi

echo
echo "== dpkg-deb -c $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$scratch/contents"
echo
echo "== dpkg-deb -I $(basename "$deb")"
dpkg-deb -I "$deb" | tee "$scratch/info"
echo

# The paths in the package, without the leading "./".
awk '{ print $6 }' "$scratch/contents" | sed 's|^\./||' >"$scratch/paths"
has_path() { grep -qx "$1" "$scratch/paths"; }

for prog in drainsort nullprobe drainprep; do
  if ! has_path "usr/bin/$prog"; then
    fail "usr/bin/$prog is not in the package"
  elif ! grep -Eq "^-rwxr-xr-x .* \./usr/bin/$prog\$" "$scratch/contents"; then
    fail "usr/bin/$prog is not installed with mode rwxr-xr-x"
  fi
  if ! has_path "usr/share/man/man1/$prog.1.gz" && ! has_path "usr/share/man/man1/$prog.1"; then
    fail "the manual page usr/share/man/man1/$prog.1[.gz] is not in the package"
  fi
done

# Nothing outside /usr, and nothing from the build tree or the tests.
outside=$(grep -Ev '^(usr(/.*)?)?$' "$scratch/paths" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
others=$(grep -E '^usr/bin/.' "$scratch/paths" | grep -Evx 'usr/bin/(drainsort|nullprobe|drainprep|terrain-quicklook)' || true)
[ -z "$others" ] || fail "other programs in usr/bin: $others"

field() { sed -n "s/^ $1: //p" "$scratch/info" | head -n 1; }
[ "$(field Package)" = terrain-toolkit ] || fail "Package is '$(field Package)', not terrain-toolkit"
version=$(field Version)
[ -n "$version" ] || fail "the package has no Version"
# The versions the build was configured with, from the header it generated.
program_version() {
  sed -n "s/^inline constexpr const char\* $1 = \"\(.*\)\";$/\1/p" "$build_dir/generated/versions.hpp"
}
[ "$version" = "$(program_version package)" ] ||
  fail "the package's Version is $version, not the project's $(program_version package)"
depends=$(field Depends)
case "$depends" in
  *libc6*) ;;
  *) fail "Depends ('$depends') names no libc6: did dpkg-shlibdeps run?" ;;
esac
# A build with GDAL carries its GDAL module, and its dependencies name GDAL.
if cache_true TERRAIN_WITH_GDAL; then
  has_path "usr/lib/terrain-toolkit/modules/terrain-gdal.so" ||
    fail "the GDAL module usr/lib/terrain-toolkit/modules/terrain-gdal.so is not in the package"
  case "$depends" in
    *libgdal*) ;;
    *) fail "Depends ('$depends') names no libgdal" ;;
  esac
fi
for f in Maintainer Section Priority Architecture Description; do
  [ -n "$(field "$f")" ] || fail "the control field $f is missing"
done

# Unpack it as dpkg would and look at what a user gets.
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for prog in drainsort nullprobe drainprep; do
  bin="$root/usr/bin/$prog"
  [ -f "$bin" ] || continue
  case "$(file -b "$bin")" in
    ELF*executable*|ELF*pie*) ;;
    *) fail "usr/bin/$prog is not an ELF executable: $(file -b "$bin")" ;;
  esac
  # In an empty folder and without input: a program that took --version for
  # something else finds no initialization file and ends at once.
  first=$( (cd "$scratch" && timeout 20 "$bin" --version </dev/null 2>/dev/null) | head -n 1) || true
  want=$(program_version "$prog")
  [ "$first" = "$prog $want" ] || fail "usr/bin/$prog --version says '$first', not '$prog $want'"
done
# The unpacked drainsort finds its GDAL module and reads a GeoTIFF.
rasters=$(cd "$(dirname "$0")/.." && pwd)/tests/data/rasters
if cache_true TERRAIN_WITH_GDAL && [ -f "$rasters/f32.tif" ] && [ -x "$root/usr/bin/drainsort" ]; then
  run="$scratch/run"
  mkdir -p "$run"
  cp "$rasters/f32.tif" "$rasters/dir_i32.tif" "$run/"
  printf 'T\nt\nS\n1\nE\n1.0 1000\nDEM\nf32.tif\nDIR\ndir_i32.tif\nF\nF\nF\nF\nF\nF\nF\nF\nF\nF\nF\nF F\nS\nx\n' >"$run/dsr_in.txt"
  (cd "$run" && timeout 60 "$root/usr/bin/drainsort" dsr_in.txt >/dev/null 2>&1) ||
    fail "usr/bin/drainsort of the package does not read a GeoTIFF"
fi
for prog in drainsort nullprobe drainprep; do
  for page in "$root/usr/share/man/man1/$prog.1.gz" "$root/usr/share/man/man1/$prog.1"; do
    [ -f "$page" ] || continue
    if [[ $page == *.gz ]]; then text=$(gzip -dc "$page"); else text=$(cat "$page"); fi
    grep -Eq "^\.TH $(tr '[:lower:]' '[:upper:]' <<<"$prog") 1 " <<<"$text" ||
      fail "${page#"$root"/} is not the manual page of $prog"
    break
  done
done

# The picture script as a command: it finds its drawing half where the package
# put it, and answers a call without arguments with its usage (status 2).
ql="$root/usr/bin/terrain-quicklook"
if [ ! -x "$ql" ]; then
  fail "usr/bin/terrain-quicklook is not in the package"
elif [ ! -f "$root/usr/share/terrain-toolkit/quicklook_draw.py" ]; then
  fail "usr/share/terrain-toolkit/quicklook_draw.py is not in the package"
else
  set +e
  "$ql" >/dev/null 2>&1
  st=$?
  set -e
  [ "$st" -eq 2 ] || fail "usr/bin/terrain-quicklook without arguments ended with status $st, not 2"
fi

# Debian's own checks: no error (lintian, where it is installed).
if command -v lintian >/dev/null 2>&1; then
  errors=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null | grep '^E: ' || true)
  [ -z "$errors" ] || fail "lintian reports errors:
$errors"
fi

if [ "$failures" -gt 0 ]; then
  echo "check-package: $failures problem(s) in $(basename "$deb")" >&2
  exit 1
fi
echo "check-package: $(basename "$deb") holds the three programs and their manual pages"
