#!/usr/bin/env bash
# Builds and runs every test: the optimised build with warnings as errors,
# the same suite under ASan+UBSan and under TSan, then the tests that drive
# the real binary from outside. The presets decide how each build is made.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

began=$SECONDS
stage() { printf '\n=== %s (at %d s) ===\n' "$*" $((SECONDS - began)); }

fail() {
    echo "test-all: $*" >&2
    exit 1
}

presets=(ci dev tsan)
# The stages in tools/test-extra.d/, in the order they run. A stage that goes
# missing, or a script that is not on this list, fails the run before any
# test starts, so that no stage can drop out without a word.
extras=(browser fuzz hostile smoke soak)

for extra in "${extras[@]}"; do
    [[ -f tools/test-extra.d/$extra.sh ]] || fail "the stage tools/test-extra.d/$extra.sh is missing"
done
for script in tools/test-extra.d/*.sh; do
    [[ -e $script ]] || continue
    name=$(basename "$script" .sh)
    [[ " ${extras[*]} " == *" $name "* ]] ||
        fail "$script is not a stage of tools/test-all.sh: add it to the list, or remove it"
done

for preset in "${presets[@]}"; do
    stage "build and unit/site tests: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done

for extra in "${extras[@]}"; do
    stage "$extra"
    bash "tools/test-extra.d/$extra.sh"
done
echo "every stage passed in $((SECONDS - began)) s"
