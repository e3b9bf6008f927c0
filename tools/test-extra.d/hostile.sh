#!/usr/bin/env bash
# Hostile clients against the optimised binary on port 8080 (loopback only):
# slow heads, heads at the size limit, clients that close mid-request or
# mid-reply, clients that never read, and descriptor exhaustion.
#   QUOREL_BINARY  the binary (default build/ci/quorel)
#   extra arguments go to the test, e.g. --case slow-heads
set -euo pipefail
cd "$(dirname "$0")/../.."

binary=${QUOREL_BINARY:-build/ci/quorel}
if [[ ! -x $binary ]]; then
    echo "hostile: no binary at $binary (build it, or set QUOREL_BINARY)"
    echo "0 passed, 1 failed"
    exit 1
fi

# The test kills each server it starts on the way out, and the server dies
# with it if it is killed; this covers the script being stopped.
python3 tests/hostile/hostile.py --binary "$binary" "$@" &
test_pid=$!
trap 'kill "$test_pid" 2>/dev/null || true' EXIT INT TERM
wait "$test_pid"
