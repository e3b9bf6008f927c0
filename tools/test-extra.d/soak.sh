#!/usr/bin/env bash
# Soak test of the optimised binary: a long mixed load on port 8080 (loopback
# only) with every reply compared byte for byte with the server's own answer
# on a quiet server, then the server's descriptors and memory compared with
# their levels before the load.
#   QUOREL_BINARY        the binary (default build/ci/quorel)
#   QUOREL_SOAK_SECONDS  seconds of measured load (default 80; ~20 while developing)
set -euo pipefail
cd "$(dirname "$0")/../.."

binary=${QUOREL_BINARY:-build/ci/quorel}
seconds=${QUOREL_SOAK_SECONDS:-80}
if [[ ! -x $binary ]]; then
    echo "soak: no binary at $binary (build it, or set QUOREL_BINARY)"
    echo "0 passed, 1 failed"
    exit 1
fi

# The test kills its server and its client processes on the way out, and
# they die with it if it is killed; this covers the script being stopped.
python3 tests/soak/soak.py --binary "$binary" --duration "$seconds" &
test_pid=$!
trap 'kill "$test_pid" 2>/dev/null || true' EXIT INT TERM
wait "$test_pid"
