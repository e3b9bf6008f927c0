#!/usr/bin/env bash
# The browser test: the real binary on port 8080, loaded by Debian's headless
# Chromium through Playwright (tests/browser/, run with node's test runner).
#
#   tools/test-extra.d/browser.sh
#
# Needs what tools/install-deps.sh --test installs (chromium, nodejs, npm).
# The npm packages come from tests/browser/package-lock.json; the install is
# skipped when node_modules already holds exactly those versions, so a second
# run needs no registry. Playwright never downloads a browser here: it starts
# the chromium found on PATH, or the one CHROMIUM names.
#
# Settings (environment):
#   QUOREL_BINARY    the server to test (default build/ci/quorel)
#   QUOREL_EXPECTED_SITE  the site's facts as the C++ tests have them
#                    (tests/site/expected_site.hpp), written by the build of
#                    the tests (default: tests/site/expected_site.json in the
#                    binary's build folder)
#   QUOREL_TEST_OUT  where the server log and the screenshot of the home page
#                    go (default build/browser)
#   CHROMIUM         the browser to drive (default: chromium on PATH)
#
# The server listens on 8080 of the current network namespace, so nothing
# else may hold that port. It is stopped when the script ends, however it ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
# Relative settings are taken from the caller's directory.
binary=$(realpath -m -- "${QUOREL_BINARY:-$root/build/ci/quorel}")
facts=$(realpath -m -- "${QUOREL_EXPECTED_SITE:-$(dirname "$binary")/tests/site/expected_site.json}")
out=$(realpath -m -- "${QUOREL_TEST_OUT:-$root/build/browser}")
tests=$root/tests/browser
# Named, so that a renamed or moved test file fails the stage instead of
# leaving node's runner with nothing to run.
test_file=site.test.js
log=$out/server.log
report=$out/node-test.tap

fail() {
    echo "browser: $*" >&2
    exit 1
}

source "$root/tools/test-extra.d/lib/server.bash"

# True when node_modules holds every package of the lock file at its locked
# version, so that `npm ci` would change nothing.
modulesMatchLock() {
    node -e '
        const fs = require("fs");
        const lock = JSON.parse(fs.readFileSync("package-lock.json", "utf8"));
        for (const [where, entry] of Object.entries(lock.packages)) {
            if (where === "") continue;
            const installed = JSON.parse(fs.readFileSync(where + "/package.json", "utf8"));
            if (installed.version !== entry.version) process.exit(1);
        }' 2>/dev/null
}

trap stopServer EXIT
trap 'exit 130' INT TERM

[[ -x $binary ]] || fail "no server binary at $binary (build it, or set QUOREL_BINARY)"
[[ -f $facts ]] || fail "no expected site at $facts (build the tests, or set QUOREL_EXPECTED_SITE)"
command -v node >/dev/null || fail "node is missing (tools/install-deps.sh --test)"
command -v npm >/dev/null || fail "npm is missing (tools/install-deps.sh --test)"
[[ -n ${CHROMIUM:-} ]] || command -v chromium >/dev/null ||
    fail "chromium is missing (tools/install-deps.sh --test), or set CHROMIUM"
[[ -f $tests/$test_file ]] || fail "no test file $tests/$test_file"
mkdir -p "$out"

cd "$tests"
if modulesMatchLock; then
    echo "npm packages already installed"
else
    npm ci --prefer-offline --no-audit --no-fund --loglevel=error
fi

startServer
echo "server $binary started (pid $server_pid, log $log)"
QUOREL_SCREENSHOT_DIR=$out QUOREL_EXPECTED_SITE=$facts node --test --test-reporter=tap "$test_file" | tee "$report"
# A run that found no test passes in node's eyes: not in ours. A file that
# declares no test is reported as one test of its own, named by its path, so
# that entry does not count.
ran=$(sed -n 's/^# tests \([0-9][0-9]*\)$/\1/p' "$report" | tail -n 1)
as_file=$(grep -c -E "^(not )?ok [0-9]+ - .*/$test_file\$" "$report" || true)
((${ran:-0} - as_file > 0)) || fail "node ran no test of $test_file (its report: $report)"
echo "screenshot of the home page: $out/home.png"
