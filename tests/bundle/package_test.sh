#!/usr/bin/env bash
# package_test.sh BUILD_DIR HOST_SOURCE_DIR SCRATCH_DIR: makes the Debian package, checks
# what it declares, unpacks it into a scratch root and builds a host program against it.
set -euo pipefail
build=$1 host=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log") ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/*.deb)
echo "package: ${deb##*/}"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for needed in libboost-filesystem-dev libpugixml-dev libstdc++6; do
  grep -q "$needed" <<<"$depends" || { echo "the package does not declare $needed"; exit 1; }
done

root=$scratch/root
dpkg -x "$deb" "$root"
test -f "$root/usr/include/basalt/basalt.hpp"

echo "host program through pkg-config"
lib=$(dirname "$(find "$root/usr" -name 'libBasalt.so' | head -n 1)")
export PKG_CONFIG_PATH=$lib/pkgconfig
# shellcheck disable=SC2046
c++ "$host/host.cpp" "$host/global_names.cpp" -o "$scratch/host-pkgconfig" $(pkg-config --cflags --libs basalt)
LD_LIBRARY_PATH=$lib "$scratch/host-pkgconfig"

echo "host program through find_package(Basalt)"
cmake -S "$host" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$root/usr" >"$scratch/cmake-configure.log"
cmake --build "$scratch/cmake-build" >"$scratch/cmake-build.log"
LD_LIBRARY_PATH=$lib "$scratch/cmake-build/host"
echo "the unpacked package works for host programs"
