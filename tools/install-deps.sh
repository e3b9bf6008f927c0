#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# asking apt only when something is missing.
#   tools/install-deps.sh          what building and running need
#   tools/install-deps.sh --test   also what the whole test suite needs
#   tools/install-deps.sh --bench  also what the benchmark needs
set -euo pipefail

packages=(cmake ninja-build g++ make libutf8proc-dev)
for arg in "$@"; do
    case "$arg" in
        --test) packages+=(libgtest-dev clang-16 libclang-rt-16-dev curl apache2-utils
                           chromium fonts-dejavu-core nodejs npm procps util-linux python3
                           strace) ;;
        --bench) packages+=(libbenchmark-dev wrk nginx-light curl util-linux procps) ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    # A Node.js installed from elsewhere brings its own npm and conflicts
    # with Debian's package of it.
    case "$p" in
        nodejs) command -v node >/dev/null && continue ;;
        npm) command -v npm >/dev/null && continue ;;
    esac
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
