#!/usr/bin/env bash
# Replays the parser's seed corpus and fuzzes it for a bounded time under
# ASan and UBSan (FUZZ_SECONDS, default 180).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash fuzz/run.sh "${FUZZ_SECONDS:-180}"
echo "fuzz: 1 passed, 0 failed"
