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
# Normal clients beside them: the requests of each that lands on the worker
# of a stalled client, and at most this many connections per worker to find
# those workers (the kernel hands a worker a few connections in a row).
PROBE_REQUESTS = 20
MAX_PROBES_PER_WORKER = 64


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


async def probe_beside(server, expected, stalled, wanted, most):
    """Normal clients, one connection after another: each asks one request;
    one on a worker that holds a stalled client (which worker holds it is
    read from /proc once it is answered) asks PROBE_REQUESTS in all. Stops
    once those have given `wanted` answers, or after `most` connections.
    Returns, per connection, (its worker, the latency of each request,
    failures)."""
    entries = probe_entries()
    results, beside_answers = [], 0
    for i in range(most):
        if beside_answers >= wanted:
            break
        reader, writer = await wire.connect("127.0.0.1")
        try:
            latencies, failures = await ask_in_turn(reader, writer, expected, entries, i, 1)
            worker = server.connection_workers().get(writer.get_extra_info("sockname")[1])
            if worker in stalled:
                if not failures:
                    more, failures = await ask_in_turn(reader, writer, expected, entries, i + 1,
                                                       PROBE_REQUESTS - 1)
                    latencies += more
                beside_answers += len(latencies)
            results.append((worker, latencies, failures))
        finally:
            await wire.close_quietly(writer)
        if len(results) >= PROBE_FAILURES and all(r[2] for r in results[-PROBE_FAILURES:]):
            break  # each of these waited PROBE_TIMEOUT: the point is made
    return results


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

            probes = asyncio.run(probe_beside(server, expected, set(stalled), PROBE_SAMPLES,
                                              MAX_PROBES_PER_WORKER * workers))
            beside = [p for p in probes if p[0] in stalled]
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
