#!/usr/bin/env bash
# Replays the seed corpora and fuzzes the parser and the whole request path
# for a bounded time under ASan and UBSan (FUZZ_SECONDS in all, default 180,
# shared as fuzz/run.sh says). The fuzzers' chatter goes to
# build/fuzz/fuzz.log; their final figures are printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
mkdir -p build/fuzz
log=build/fuzz/fuzz.log
status=0
bash fuzz/run.sh "${FUZZ_SECONDS:-180}" >"$log" 2>&1 || status=$?
grep -E '^(== |stat::(number_of_executed_units|peak_rss_mb))' "$log" || true
# Every target that fuzz/run.sh started ("== target") must have passed.
ran=$(grep -c '^== ' "$log" || true)
passed=$(grep -c '^fuzz: .* passed$' "$log" || true)
failed=$(grep -c '^fuzz: .* failed$' "$log" || true)
if [ "$status" -ne 0 ] || [ "$ran" -eq 0 ] || [ "$passed" -ne "$ran" ]; then
    tail -n 60 "$log"
    echo "fuzz: $passed passed, $((failed > 0 ? failed : 1)) failed"
    exit 1
fi
echo "fuzz: $passed passed, 0 failed"
