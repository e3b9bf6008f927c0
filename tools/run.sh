#!/usr/bin/env bash
# Builds the optimised server (installing missing packages first) and runs it
# on port 8080.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quorel
exec ./build/release/quorel
