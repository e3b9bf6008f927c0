#!/usr/bin/env bash
# Builds and runs every test: the optimised build with warnings as errors,
# the same suite under ASan+UBSan and under TSan, then the tests that drive
# the real binary from outside.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

stage() { printf '\n=== %s ===\n' "$*"; }

for preset in ci dev tsan; do
    stage "build and unit/site tests: $preset"
    cmake --preset "$preset" -DQUOREL_WERROR=ON >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done

for extra in tools/test-extra.d/*.sh; do
    [[ -e "$extra" ]] || continue
    stage "$(basename "$extra" .sh)"
    bash "$extra"
done
