#!/usr/bin/env bash
# Builds the fuzz targets with clang++-16 (libFuzzer, ASan, UBSan) through
# fuzz/CMakeLists.txt and runs each over a copy of its seed corpus, so that
# the corpus in the tree stays as it is:
#   request_parser_fuzz  the request parser and the target forms
#   whole_path_fuzz      a connection's bytes through the request loop, the
#                        site's app, its handlers and the reply writer
#
#   fuzz/run.sh [SECONDS]
#
# SECONDS (default 60) is shared: the parser gets a third, the whole path,
# slower per input and wider, the rest. FUZZ_OUT (default build/fuzz) holds
# the build and, after a crash, the input that caused it (artifacts/). Prints
# "fuzz: <target> passed" or "failed" for each; exits non-zero when either
# finds a crash, a leak or a timeout.
set -euo pipefail

seconds="${1:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
out="${FUZZ_OUT:-$root/build/fuzz}"

mkdir -p "$out/artifacts"
cmake -S "$here" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build "$out"

# fuzz <target> <seconds> <longest input> <dictionary> <seed dir>...
status=0
fuzz() {
    local target=$1 time=$2 max_len=$3 dict=$4
    shift 4
    local corpus
    corpus="$(mktemp -d "$out/corpus.XXXXXX")"
    for seeds in "$@"; do cp "$here/corpus/$seeds"/* "$corpus"/; done
    echo "== $target"
    local code=0
    "$out/$target" "$corpus" \
        -dict="$dict" \
        -max_total_time="$time" \
        -max_len="$max_len" \
        -timeout=10 \
        -artifact_prefix="$out/artifacts/$target-" \
        -print_final_stats=1 || code=$?
    rm -rf "$corpus"
    if [ "$code" -ne 0 ]; then
        echo "fuzz: $target failed (status $code); inputs in $out/artifacts/" >&2
        echo "fuzz: $target failed"
        status=1
    else
        echo "fuzz: $target passed"
    fi
}

parser_seconds=$((seconds / 3 > 0 ? seconds / 3 : 1))
cat "$here/http.dict" "$here/site.dict" >"$out/whole_path.dict"
fuzz request_parser_fuzz "$parser_seconds" 4096 "$here/http.dict" request
# Long enough for a pipelined batch whose replies pass the batch limit.
fuzz whole_path_fuzz "$((seconds - parser_seconds > 0 ? seconds - parser_seconds : 1))" 16384 \
    "$out/whole_path.dict" request site
exit "$status"
