#!/usr/bin/env bash
# Replays the parser's seed corpus and fuzzes it for a bounded time under
# ASan and UBSan (FUZZ_SECONDS, default 180). The fuzzer's chatter goes to
# build/fuzz/fuzz.log; its final figures are printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
mkdir -p build/fuzz
log=build/fuzz/fuzz.log
if ! bash fuzz/run.sh "${FUZZ_SECONDS:-180}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: 0 passed, 1 failed"
    exit 1
fi
grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
echo "fuzz: 1 passed, 0 failed"
