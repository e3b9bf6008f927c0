# Starting and stopping the real binary on port 8080 for the scripts of
# this folder. The caller sets `binary` and `log` and defines fail().
server_pid=

portAnswers() { (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; }

startServer() {
    portAnswers && fail "port 8080 is already taken in this network namespace"
    "$binary" >"$log" 2>&1 &
    server_pid=$!
    for ((i = 0; i < 100; i++)); do
        kill -0 "$server_pid" 2>/dev/null || fail "the server exited at start-up; see $log"
        portAnswers && return 0
        sleep 0.1
    done
    fail "the server did not listen on 8080 within 10 s; see $log"
}

stopServer() {
    [[ -n $server_pid ]] || return 0
    kill "$server_pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}
