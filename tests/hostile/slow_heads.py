"""Slow heads: hundreds of connections each send their request head one
byte at a time, a byte every ~100 ms. The server has no time limit, so it
must hold them all and answer each once its head is complete, while a
well-behaved client keeps getting its replies at once."""

import asyncio
import random
import time

from common import (
    Child,
    QuorelServer,
    check_latency,
    fetch,
    finish,
    latency_text,
    probe,
    probe_entries,
    wire,
)

SLOW_REQUEST = wire.request("GET", "/v1", headers=["X-Slow: " + "s" * 12])
SLOW_ENTRY = wire.Entry("slow GET /v1", SLOW_REQUEST, 200)


async def slow_clients(count, interval, expected):
    """Every connection trickles SLOW_REQUEST; returns (replies right,
    failures)."""
    rng = random.Random(7)

    async def one():
        await asyncio.sleep(rng.random() * interval)
        reader, writer = await wire.connect("127.0.0.1")
        try:
            for i in range(len(SLOW_REQUEST)):
                writer.write(SLOW_REQUEST[i : i + 1])
                await writer.drain()
                await asyncio.sleep(interval)
            raw = await wire.read_reply(reader, False, 10.0)
            return wire.normalise(raw) == expected, None
        except (asyncio.TimeoutError, wire.WireError, ConnectionError) as x:
            return False, "%s %s" % (type(x).__name__, x)
        finally:
            await wire.close_quietly(writer)

    results = await asyncio.gather(*[one() for _ in range(count)])
    return sum(ok for ok, _ in results), [why for ok, why in results if why][:5]


def run(binary, checks, options):
    count, interval = options.slow_connections, 0.1
    with QuorelServer(binary) as server:
        fds_before = server.fd_count()
        expected = asyncio.run(fetch([SLOW_ENTRY]))
        probe_expected = asyncio.run(fetch(probe_entries()))
        trickle = len(SLOW_REQUEST) * interval
        print("%d connections each sending a %d-byte head a byte every %.0f ms (%.1f s each)"
              % (count, len(SLOW_REQUEST), 1000 * interval, trickle))
        child = Child(slow_clients, count, interval, expected[SLOW_ENTRY.name])

        # Probe while every slow connection is open and mid-head.
        deadline = time.monotonic() + 5
        while server.fd_count() < fds_before + count and time.monotonic() < deadline:
            time.sleep(0.05)
        held = server.fd_count() - fds_before
        latencies, failures = asyncio.run(probe(probe_expected, 60, 5, spacing=0.01))
        held_after_probe = server.fd_count() - fds_before
        right, why = child.result(trickle + 30)

        print("slow connections held at once: %d; a normal client meanwhile: %s"
              % (held, latency_text(latencies)))
        checks.check(held >= count and held_after_probe >= count,
                     "all %d slow connections held open while probing (%d, %d after)"
                     % (count, held, held_after_probe))
        checks.check(not failures, "every probe reply right%s"
                     % (": %r" % failures[:3] if failures else ""))
        check_latency(checks, latencies, "a normal client beside them")
        checks.check(right == count, "every slow head answered right once complete (%d of %d)%s"
                     % (right, count, ": %r" % why if why else ""))
        finish(server, checks, fds_before)
