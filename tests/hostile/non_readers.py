"""Clients that never read: each pipelines requests until neither its own
sending buffer nor the server's receiving one takes more, and never reads a
reply. One more of them than the server has workers, so that some worker
holds two. The server must keep answering everyone else at once, and in
particular the normal clients that share a worker with a stalled one (which
worker holds which connection is read from /proc), and hold only bounded
memory for the stalled ones."""

import asyncio
import collections
import socket
import time

from common import (
    PROBE_FAILURES,
    PROBE_SAMPLES,
    PROBE_TIMEOUT,
    QuorelServer,
    ask_in_turn,
    check_latency,
    fetch,
    finish,
    latency_text,
    probe_entries,
    wire,
)

BATCH = wire.request("GET", "/v1?pretty") * 4096  # about 150 KiB
STALL_SECONDS = 0.5  # no byte taken for this long: the server has stopped reading
FILL_SECONDS = 10.0
MAX_BYTES = 64 * 1024 * 1024
# Memory each such client may cost the server: a cut-short batch of replies
# and the unread rest of one read.
MAX_GROWTH_PER_CLIENT_KIB = 1024
# Normal clients beside them: connections per worker, requests each.
PROBES_PER_WORKER = 3
PROBE_REQUESTS = 20
# Rounds of such clients at most, until enough answers came from a worker
# that holds a stalled client.
PROBE_ROUNDS = 40


def open_non_reader():
    s = socket.create_connection(("127.0.0.1", 8080))
    s.setblocking(False)
    return s


def fill(sockets):
    """Sends until every socket stalls; returns the bytes each took."""
    sent = [0] * len(sockets)
    stalled_since = [None] * len(sockets)
    deadline = time.monotonic() + FILL_SECONDS
    while time.monotonic() < deadline:
        now = time.monotonic()
        busy = progress = False
        for i, s in enumerate(sockets):
            if stalled_since[i] is not None and now - stalled_since[i] >= STALL_SECONDS:
                continue
            busy = True
            if sent[i] >= MAX_BYTES:
                stalled_since[i] = now - STALL_SECONDS
                continue
            try:
                sent[i] += s.send(BATCH)
                stalled_since[i] = None
                progress = True
            except BlockingIOError:
                stalled_since[i] = stalled_since[i] or now
        if not busy:
            break
        if not progress:
            time.sleep(0.01)
    return sent


async def probe_beside(server, expected, connections, requests_each):
    """Normal clients: `connections` connections each asking
    `requests_each` requests in turn. Returns, per connection, (its
    worker, the latency of each request, failures)."""
    entries = probe_entries()
    opened, results = [], []
    try:
        for i in range(connections):
            reader, writer = await wire.connect("127.0.0.1")
            opened.append(writer)
            latencies, failures = await ask_in_turn(reader, writer, expected, entries, i,
                                                    requests_each)
            results.append([writer.get_extra_info("sockname")[1], latencies, failures])
            if len(results) >= PROBE_FAILURES and all(r[2] for r in results[-PROBE_FAILURES:]):
                break  # each of these waited PROBE_TIMEOUT: the point is made
        # Read while every probe connection is still open.
        workers = server.connection_workers()
        return [(workers.get(port), latencies, failures) for port, latencies, failures in results]
    finally:
        for writer in opened:
            await wire.close_quietly(writer)


def run(binary, checks, options):
    with QuorelServer(binary) as server:
        fds_before = server.fd_count()
        workers = server.worker_count()
        expected = asyncio.run(fetch(probe_entries()))
        baseline = server.settle_rss()

        sockets = [open_non_reader() for _ in range(workers + 1)]
        try:
            sent = fill(sockets)
            held = server.settle_rss()
            growth = held - baseline
            where = server.connection_workers()
            stalled = collections.Counter(where.get(s.getsockname()[1]) for s in sockets)
            print("%d workers; %d clients that never read sent %d to %d KiB each, then stalled, "
                  "on %d workers (%s a worker); VmRSS %d kB at rest, %d kB holding them "
                  "(+%d kB, %.0f kB a client)"
                  % (workers, len(sockets), min(sent) // 1024, max(sent) // 1024, len(stalled),
                     "/".join(str(n) for n in sorted(stalled.values(), reverse=True)),
                     baseline, held, growth, growth / len(sockets)))
            checks.check(min(sent) < MAX_BYTES,
                         "the server stops reading a client that does not read its replies")
            checks.check(growth <= MAX_GROWTH_PER_CLIENT_KIB * len(sockets),
                         "memory held for them at most %d kB a client"
                         % MAX_GROWTH_PER_CLIENT_KIB)

            # Which worker takes a new connection is the kernel's choice, so
            # rounds of probes go on until enough of them shared a worker with
            # a stalled client.
            probes, beside = [], []
            for _ in range(PROBE_ROUNDS):
                round_ = asyncio.run(probe_beside(server, expected, PROBES_PER_WORKER * workers,
                                                  PROBE_REQUESTS))
                probes += round_
                beside += [p for p in round_ if p[0] in stalled]
                if sum(len(p[1]) for p in beside) >= PROBE_SAMPLES or any(p[2] for p in round_):
                    break
            latencies = [t for p in beside for t in p[1]]
            failures = [f for p in probes for f in p[2]]
            print("normal clients: %d connections, %d of them on a worker that holds a stalled "
                  "client: %s" % (len(probes), len(beside), latency_text(latencies)))
            checks.check(not failures and beside
                         and all(len(p[1]) == PROBE_REQUESTS for p in beside),
                         "normal clients on the workers of stalled clients answered right "
                         "(%d connections)%s"
                         % (len(beside), ": %r" % failures[:3] if failures else ""))
            check_latency(checks, latencies, "normal clients on the workers of stalled clients")
        finally:
            for s in sockets:
                s.close()
        after = server.settle_rss() if server.alive() else -1
        print("VmRSS once they closed: %d kB" % after)
        finish(server, checks, fds_before)
