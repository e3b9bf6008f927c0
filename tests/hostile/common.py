"""What every hostile-client case shares: the harness of tests/soak, the
latency probe of a well-behaved client, the closing checks on the server,
and a way to run a hostile load in a process of its own (so that its work
does not slow the probe that measures the server)."""

import asyncio
import multiprocessing
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "soak"))

import http_wire as wire  # noqa: E402,F401
from quorel_server import (  # noqa: E402,F401
    QuorelServer,
    die_with_parent,
    exit_on_terminate,
    raise_nofile_limit,
)
from report import Checks, percentile  # noqa: E402,F401

# A well-behaved client expects its reply at once; it waits this long at
# most, and gives up after this many failures.
PROBE_TIMEOUT = 2.0
PROBE_FAILURES = 3

# A well-behaved client's answers, beside a hostile one, are judged over at
# least PROBE_SAMPLES of them: at most 1% may come later than PROBE_LATE. On a
# shared machine a scheduler stall makes an answer late now and then, which
# must not fail a correct server, while a client starved by a hostile one has
# all its answers late (PROBE_TIMEOUT at worst), far above the limit.
PROBE_LATE = 0.050
PROBE_LATE_SHARE = 0.01
PROBE_SAMPLES = 200

# The requests a well-behaved client sends while a hostile one is at work.
PROBE_PATHS = ["/", "/v1", "/static/general.css", "/actualite/probe"]


def probe_entries():
    return [wire.Entry("GET " + p, wire.request("GET", p), 200) for p in PROBE_PATHS]


async def fetch(entries, host="127.0.0.1"):
    expected, problems = await wire.fetch_expected(entries, host)
    if problems:
        raise RuntimeError("cannot fetch the expected replies: %s" % "; ".join(problems))
    return expected


async def ask_in_turn(reader, writer, expected, entries, first, count, spacing=0.0):
    """Asks `count` requests one after another on one connection, from
    entries[first] on, `spacing` seconds apart. Returns (latency in seconds
    of every request, failures); stops at the first failure to read."""
    latencies, failures = [], []
    try:
        for j in range(count):
            e = entries[(first + j) % len(entries)]
            began = time.monotonic()
            writer.write(e.data)
            await writer.drain()
            raw = await wire.read_reply(reader, e.head, PROBE_TIMEOUT)
            latencies.append(time.monotonic() - began)
            await asyncio.sleep(spacing)
            got = wire.normalise(raw)
            if got != expected[e.name]:
                failures.append(wire.describe_mismatch(e, got, expected[e.name]))
    except (asyncio.TimeoutError, wire.WireError, ConnectionError) as x:
        failures.append("%s %s" % (type(x).__name__, x))
    return latencies, failures


async def probe(expected, connections, requests_each, spacing=0.0, host="127.0.0.1"):
    """A well-behaved client: `connections` connections one after another,
    each asking `requests_each` requests in turn, `spacing` seconds apart.
    Returns (latency in seconds of every request, failures); gives up after
    a few failures, each of which may have waited PROBE_TIMEOUT."""
    entries = probe_entries()
    latencies, failures = [], []
    for i in range(connections):
        if len(failures) >= PROBE_FAILURES:
            break
        reader, writer = await wire.connect(host)
        try:
            took, failed = await ask_in_turn(reader, writer, expected, entries, i, requests_each,
                                             spacing)
            latencies += took
            failures += ["probe: " + f for f in failed]
        finally:
            await wire.close_quietly(writer)
    return latencies, failures


def latency_text(latencies):
    return "p50 %.1f ms, p99 %.1f ms, max %.1f ms over %d requests" % (
        1000 * percentile(latencies, 0.5),
        1000 * percentile(latencies, 0.99),
        1000 * max(latencies, default=float("nan")),
        len(latencies),
    )


def check_latency(checks, latencies, who):
    """The verdict on a well-behaved client's answers (see PROBE_LATE)."""
    late = sum(t > PROBE_LATE for t in latencies)
    return checks.check(len(latencies) >= PROBE_SAMPLES
                        and late <= PROBE_LATE_SHARE * len(latencies),
                        "%s: at most %.0f%% of at least %d answers later than %.0f ms "
                        "(%d of %d)" % (who, 100 * PROBE_LATE_SHARE, PROBE_SAMPLES,
                                        1000 * PROBE_LATE, late, len(latencies)))


def finish(server, checks, fds_before, allowed=()):
    """The server outlived the case, gave back its descriptors and wrote
    nothing it should not have."""
    alive = server.alive()
    checks.check(alive, "the server is still running")
    if alive:
        fds = server.wait_fds(fds_before)
        checks.check(fds == fds_before, "descriptors back to %d (now %d)" % (fds_before, fds))
    others = [line for line in server.lines_after_start() if line not in allowed]
    what = ", the started line and the expected diagnostics" if allowed else " and the started line"
    checks.check(not others, "nothing on standard output but the banner%s%s"
                 % (what, ": %r" % others[:5] if others else ""))
    err = server.stderr_text()
    checks.check(err == "", "standard error empty%s" % (": %r" % err[:300] if err else ""))


def _child(conn, fn, args):
    die_with_parent()
    raise_nofile_limit()
    try:
        conn.send(("ok", asyncio.run(fn(*args))))
    except Exception as x:  # reported to the parent, which fails the case
        conn.send(("error", "%s: %s" % (type(x).__name__, x)))
    conn.close()


class Child:
    """An async function run to its end in a forked process."""

    def __init__(self, fn, *args):
        context = multiprocessing.get_context("fork")
        self._conn, theirs = context.Pipe(duplex=False)
        self._process = context.Process(target=_child, args=(theirs, fn, args), daemon=True)
        self._process.start()
        theirs.close()

    def result(self, timeout):
        """The function's value; raises RuntimeError when it failed or did
        not end in time (the process is then killed)."""
        try:
            if not self._conn.poll(timeout):
                raise RuntimeError("the hostile client did not finish within %.0f s" % timeout)
            state, value = self._conn.recv()
            if state != "ok":
                raise RuntimeError("the hostile client failed: %s" % value)
            return value
        finally:
            self._process.join(2)
            if self._process.is_alive():
                self._process.kill()
                self._process.join()
