#!/usr/bin/env bash
# host_program_test.sh BUILD_DIR HOST_SOURCE_DIR SCRATCH_DIR [EXTRA_CXXFLAGS]
set -euo pipefail
build=$1 host=$2 scratch=$3 extra=${4:-}
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
test -f "$prefix/include/basalt/basalt.hpp"
test -f "$prefix/lib/pkgconfig/basalt.pc"
test -f "$prefix/lib/cmake/Basalt/BasaltConfig.cmake"

echo "host program through pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
c++ $extra "$host/host.cpp" "$host/global_names.cpp" -o "$scratch/host-pkgconfig" $(pkg-config --cflags --libs basalt)
LD_LIBRARY_PATH=$prefix/lib "$scratch/host-pkgconfig"

echo "host program through find_package(Basalt)"
cmake -S "$host" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >"$scratch/cmake-configure.log"
cmake --build "$scratch/cmake-build" >"$scratch/cmake-build.log"
"$scratch/cmake-build/host"
echo "installed tree works for host programs"
