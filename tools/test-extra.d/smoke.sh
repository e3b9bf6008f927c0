#!/usr/bin/env bash
# The smoke test with real clients: the real binary on port 8080, spoken to
# by curl (connection reuse, HTTP/1.0, long replies, OPTIONS *) and loaded by
# ab in keep-alive mode. Each check prints one line; the last line is
# "N passed, N failed", and the script fails when any check did.
#
#   tools/test-extra.d/smoke.sh
#
# Needs curl and apache2-utils (tools/install-deps.sh --test).
#
# Settings (environment):
#   QUOREL_BINARY       the server to test (default build/ci/quorel)
#   QUOREL_TEST_OUT     where the server log and the clients' output go
#                       (default build/smoke)
#   SMOKE_REQUESTS      requests per ab run (default 20000)
#   SMOKE_CONCURRENCY   ab's concurrent connections (default 50)
#
# The server listens on 8080 of the current network namespace, so nothing
# else may hold that port. It is stopped when the script ends, however it ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
# Relative settings are taken from the caller's directory.
binary=$(realpath -m -- "${QUOREL_BINARY:-$root/build/ci/quorel}")
out=$(realpath -m -- "${QUOREL_TEST_OUT:-$root/build/smoke}")
requests=${SMOKE_REQUESTS:-20000}
concurrency=${SMOKE_CONCURRENCY:-50}
log=$out/server.log
base=http://127.0.0.1:8080

fail() {
    echo "smoke: $*" >&2
    exit 1
}

source "$root/tools/test-extra.d/lib/server.bash"

# Each check is a function that prints what it saw on its last line and
# returns non-zero when that is wrong.
passed=0
failed=0
check() {
    local name=$1
    shift
    local detail
    if detail=$("$@" 2>&1); then
        passed=$((passed + 1))
        printf 'PASS  %-28s %s\n' "$name" "${detail##*$'\n'}"
    else
        failed=$((failed + 1))
        printf 'FAIL  %-28s %s\n' "$name" "${detail##*$'\n'}"
    fi
}

# The value of one reply header in a file written by curl -D.
header() { sed -n "s/^$2: *\(.*\)\r$/\1/Ip" "$1" | head -n 1; }

# One curl run over several pages: each gets 200, and every request after the
# first goes over the connection that the first one opened.
keepAliveReuse() {
    local paths=(/ /a-propos /v1 /static/general.css /actualite/x)
    local urls=() outputs=()
    for p in "${paths[@]}"; do
        urls+=("$base$p")
        outputs+=(-o /dev/null)
    done
    local results
    results=$(curl -sv "${outputs[@]}" -w '%{http_code} %{num_connects}\n' "${urls[@]}" \
        2>"$out/keep-alive.trace")
    local codes connects reused
    codes=$(awk '{print $1}' <<<"$results" | sort -u | tr '\n' ' ')
    connects=$(awk '{n += $2} END {print n}' <<<"$results")
    reused=$(grep -c 'Re-using existing connection' "$out/keep-alive.trace" || true)
    echo "${#paths[@]} requests, statuses: ${codes% }," \
        "connections opened: $connects, reused: $reused"
    [[ $codes == "200 " && $connects == 1 && $reused == $((${#paths[@]} - 1)) ]]
}

# HTTP/1.0 without keep-alive: the same page as over HTTP/1.1, with its
# length, and the server closes the connection after it.
http10Page() {
    curl -s -o "$out/a-propos.11" "$base/a-propos"
    curl -sv --http1.0 -D "$out/a-propos.10.head" -o "$out/a-propos.10" "$base/a-propos" \
        2>"$out/http10.trace"
    local status length connection
    status=$(head -n 1 "$out/a-propos.10.head" | tr -d '\r')
    length=$(header "$out/a-propos.10.head" Content-Length)
    connection=$(header "$out/a-propos.10.head" Connection)
    echo "\"$status\", Content-Length $length, Connection: $connection"
    [[ $status == *" 200 OK" && $length == $(stat -c %s "$out/a-propos.10") ]] &&
        cmp -s "$out/a-propos.10" "$out/a-propos.11" &&
        [[ ${connection,,} == close ]] &&
        grep -q 'Closing connection' "$out/http10.trace"
}

# HTTP/1.0 asking for keep-alive: the connection is kept for the next request.
http10KeepAlive() {
    local results
    results=$(curl -sv --http1.0 -H 'Connection: keep-alive' -o /dev/null -o /dev/null \
        -w '%{http_code} %{num_connects}\n' "$base/a-propos" "$base/v1" 2>/dev/null)
    local connects
    connects=$(awk '{n += $2} END {print n}' <<<"$results")
    echo "statuses: $(awk '{print $1}' <<<"$results" | tr '\n' ' ')connections opened: $connects"
    [[ $(awk '{print $1}' <<<"$results" | sort -u) == 200 && $connects == 1 ]]
}

# A placeholder text longer than the server's reply buffer: chunked over
# HTTP/1.1 on a kept connection; over HTTP/1.0 sent without a length and
# ended by closing. Either way the client gets every byte.
longReply() {
    local version=$1
    local value
    value=$(head -c 3000 /dev/zero | tr '\0' x)
    local expected="Article: $value"
    local flags=() name=long.11
    if [[ $version == 1.0 ]]; then
        flags=(--http1.0)
        name=long.10
    fi
    curl -sv "${flags[@]}" -D "$out/$name.head" -o "$out/$name" "$base/actualite/$value" \
        2>"$out/$name.trace"
    local length encoding size
    length=$(header "$out/$name.head" Content-Length)
    encoding=$(header "$out/$name.head" Transfer-Encoding)
    size=$(stat -c %s "$out/$name")
    echo "body $size bytes, Content-Length: ${length:-none}, Transfer-Encoding: ${encoding:-none}"
    [[ $(cat "$out/$name") == "$expected" && -z $length ]] || return 1
    if [[ $version == 1.0 ]]; then
        [[ -z $encoding ]] && grep -q 'Closing connection' "$out/$name.trace"
    else
        [[ $encoding == chunked ]] && grep -q 'left intact' "$out/$name.trace"
    fi
}

optionsStar() {
    curl -s --request-target '*' -X OPTIONS -D "$out/options.head" -o "$out/options.body" "$base/"
    local status length
    status=$(head -n 1 "$out/options.head" | tr -d '\r')
    length=$(header "$out/options.head" Content-Length)
    echo "\"$status\", Content-Length $length, body $(stat -c %s "$out/options.body") bytes"
    [[ $status == "HTTP/1.1 200 OK" && $length == 0 && ! -s $out/options.body ]]
}

# ab over kept connections: every request answered, with 2xx and the length
# ab saw first, and every one of them on a kept connection.
abKeepAlive() {
    local path=$1
    local report=$out/ab${path//\//_}.txt
    timeout 120 ab -k -q -n "$requests" -c "$concurrency" -s 10 "$base$path" >"$report" 2>&1 ||
        { echo "ab failed: $(tail -n 1 "$report")"; return 1; }
    local complete failures kept rate
    complete=$(awk '/^Complete requests:/ {print $3}' "$report")
    failures=$(awk '/^Failed requests:/ {print $3}' "$report")
    kept=$(awk '/^Keep-Alive requests:/ {print $3}' "$report")
    rate=$(awk '/^Requests per second:/ {print $4}' "$report")
    local non2xx
    non2xx=$(awk '/^Non-2xx responses:/ {print $3}' "$report")
    echo "$complete complete, $failures failed, ${non2xx:-no} non-2xx," \
        "$kept kept alive, $rate req/s"
    [[ $complete == "$requests" && $failures == 0 && -z $non2xx && $kept == "$requests" ]]
}

serverStillRunning() {
    if kill -0 "$server_pid" 2>/dev/null; then
        echo "pid $server_pid"
    else
        echo "the server exited; see $log"
        return 1
    fi
}

trap stopServer EXIT
trap 'exit 130' INT TERM

[[ -x $binary ]] || fail "no server binary at $binary (build it, or set QUOREL_BINARY)"
command -v curl >/dev/null || fail "curl is missing (tools/install-deps.sh --test)"
command -v ab >/dev/null || fail "ab is missing: apache2-utils (tools/install-deps.sh --test)"
mkdir -p "$out"

startServer
echo "server $binary started (pid $server_pid, log $log)"

check "keep-alive reuse" keepAliveReuse
check "HTTP/1.0 page" http10Page
check "HTTP/1.0 keep-alive" http10KeepAlive
check "long reply, HTTP/1.1" longReply 1.1
check "long reply, HTTP/1.0" longReply 1.0
check "OPTIONS *" optionsStar
check "ab -k /a-propos" abKeepAlive /a-propos
check "ab -k /v1" abKeepAlive /v1
check "server still running" serverStillRunning

echo "$passed passed, $failed failed"
((failed == 0))
