#!/usr/bin/env bash
# Builds the request parser's fuzz target with clang++-14 (libFuzzer, ASan,
# UBSan) and runs it for SECONDS (default 60) over a copy of the seed corpus,
# so that the corpus in the tree stays as it is.
#
#   fuzz/run.sh [SECONDS]
#
# FUZZ_OUT (default build/fuzz) holds the binary and, after a crash, the
# input that caused it (artifacts/). Exits non-zero when the fuzzer finds a
# crash, a leak or a timeout.
set -euo pipefail

seconds="${1:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
out="${FUZZ_OUT:-$root/build/fuzz}"
flags=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

mkdir -p "$out/artifacts"
clang++-14 -std=c++20 -g -O1 -Wall -Wextra -Werror "${flags[@]}" -I "$root" \
    "$here/request_parser_fuzz.cpp" \
    "$root/ruelle/http/request_parser.cpp" \
    "$root/ruelle/http/target.cpp" \
    -o "$out/request_parser_fuzz"

corpus="$(mktemp -d "$out/corpus.XXXXXX")"
trap 'rm -rf "$corpus"' EXIT
cp "$here"/corpus/request/* "$corpus"/

status=0
"$out/request_parser_fuzz" "$corpus" \
    -dict="$here/http.dict" \
    -max_total_time="$seconds" \
    -max_len=4096 \
    -timeout=10 \
    -artifact_prefix="$out/artifacts/" \
    -print_final_stats=1 || status=$?
if [ "$status" -ne 0 ]; then
    echo "fuzz: failure (status $status); inputs in $out/artifacts/" >&2
fi
exit "$status"
