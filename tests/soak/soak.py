#!/usr/bin/env python3
"""Soak test: the real binary under a long mixed load, replies and memory checked.

Several client processes each run many connections at once: keep-alive
connections that send single requests and pipelined batches (sometimes cut
into small writes), short-lived connections that end with a close, an
HTTP/1.0 request or a malformed request. Every route of the site is asked,
with 404s, 405s (some with bodies), OPTIONS and the transport's refusals.
The expected reply to each request is fetched once from the server before
the load, on a quiet server (what it holds is pinned by the site tests,
tests/site); under load every reply must be that one again, byte for byte
(only the Date value may differ), and every close must come where it is due.

After the load the server must still run, have written nothing but its
banner, its started line and one ";" warning per such query, hold the
descriptors it held before the load, and be resident in no more than 10%
above its size after a warm-up of the same load.

A last, shorter phase adds huge pipelined batches, whose replies the server
must send in several writes; their replies are checked the same way. Its
memory is held to a looser bound: buffers of every size up to a few hundred
KiB fragment the allocator's heaps (one per worker), and under a load that
keeps sending them resident memory creeps up by several percent over a
couple of minutes before it holds, with nothing left allocated. So the steady
size is judged after the load phase alone, where a small leak per request
shows; after the huge batches the growth must stay within what each worker's
heap may keep of the buffers of a huge batch (about 450 KiB of replies), far
less than one lost buffer per huge batch would cost.
"""

import argparse
import asyncio
import collections
import multiprocessing
import os
import random
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import http_wire as wire  # noqa: E402
from quorel_server import (  # noqa: E402
    QuorelServer,
    die_with_parent,
    exit_on_terminate,
    raise_nofile_limit,
)
from report import Checks  # noqa: E402

READ_TIMEOUT = 15.0
MAX_FAILURE_NOTES = 10
LARGEST_BATCH = 24
# A batch of the request with the largest reply for its size: its replies
# (some 450 KiB) are more than the server sends in one write.
HUGE_BATCH = 400
HUGE_RATE = 0.02  # of the pipelined batches, in the last phase
# Growth of resident memory across the huge batches allowed per worker: the
# free space its heap may keep of a huge batch's buffers, twice over (about
# 430 kB a worker is seen).
HUGE_GROWTH_PER_WORKER_KIB = 1024


class Stats:
    FIELDS = ("sent", "checked", "failures", "connections", "batches", "huge_batches",
              "refusals", "semicolons", "split_writes", "after_close")

    def __init__(self):
        for f in self.FIELDS:
            setattr(self, f, 0)
        self.notes = []

    def fail(self, text):
        self.failures += 1
        if len(self.notes) < MAX_FAILURE_NOTES:
            self.notes.append(text)

    def add(self, other):
        for f in self.FIELDS:
            setattr(self, f, getattr(self, f) + getattr(other, f))
        self.notes += other.notes[: MAX_FAILURE_NOTES - len(self.notes)]


class Client:
    """One load process: many sessions on one event loop."""

    def __init__(self, seed, hosts, expected, deadline, huge_rate=0.0):
        self.rng = random.Random(seed)
        self.huge_rate = huge_rate
        self.hosts = hosts
        self.expected = expected
        self.deadline = deadline
        self.keep, self.closing = wire.catalogue()
        self.refused = wire.malformed()
        self.biggest = max(self.keep, key=lambda e: len(expected[e.name]))
        self.richest = max(self.keep, key=lambda e: len(expected[e.name]) / len(e.data))
        self.stats = Stats()

    def batch(self, smallest, largest):
        return [self.rng.choice(self.keep) for _ in range(self.rng.randint(smallest, largest))]

    async def send(self, writer, data, may_split=True):
        # Now and then in small pieces, so that requests arrive cut anywhere.
        if may_split and len(data) > 1 and self.rng.random() < 0.2:
            self.stats.split_writes += 1
            cuts = sorted(self.rng.sample(range(1, len(data)), min(len(data) - 1, 4)))
            for a, b in zip([0] + cuts, cuts + [len(data)]):
                writer.write(data[a:b])
                await writer.drain()
                await asyncio.sleep(0)
        else:
            writer.write(data)
            await writer.drain()

    async def exchange(self, reader, writer, entries, extra=b""):
        """Sends the entries in one go (plus `extra` bytes that must never
        be answered) and checks their replies in order, reading while the
        bytes go out (a large batch would otherwise fill both directions).
        False when the connection can no longer be used."""
        # Bytes after a request that ends the connection go in the same
        # write: sent later, they are a client's late bytes, which the
        # abrupt-closes case of tests/hostile covers.
        data = b"".join(e.data for e in entries) + extra
        sender = asyncio.ensure_future(self.send(writer, data, may_split=not extra))
        try:
            return await self.check_replies(reader, entries)
        finally:
            if not sender.done():
                sender.cancel()
            try:
                await sender
            except (asyncio.CancelledError, ConnectionError, OSError):
                pass

    async def check_replies(self, reader, entries):
        self.stats.sent += len(entries)
        if len(entries) > 1:
            self.stats.batches += 1
        for e in entries:
            try:
                raw = await wire.read_reply(reader, e.head, READ_TIMEOUT)
            except asyncio.TimeoutError:
                self.stats.fail("%s: no reply within %.0f s" % (e.name, READ_TIMEOUT))
                return False
            got = wire.normalise(raw)
            if got != self.expected[e.name]:
                self.stats.fail(wire.describe_mismatch(e, got, self.expected[e.name]))
                return False
            self.stats.checked += 1
            self.stats.semicolons += e.semicolon
            if e.closes:
                problem = await wire.end_problem(reader, READ_TIMEOUT)
                if problem:
                    self.stats.fail("%s: not closed after the reply: %s" % (e.name, problem))
                return False
        return True

    def pipelined(self):
        """Mostly batches of a few requests; now and then one whose replies
        outgrow what the server answers in one go, so that it must finish
        the batch in several writes."""
        if self.rng.random() < self.huge_rate:
            self.stats.huge_batches += 1
            return [self.richest] * HUGE_BATCH
        return self.batch(2, LARGEST_BATCH)

    def ending(self):
        """What ends a session: nothing (the client closes), a request after
        which the server closes, or a refusal; sometimes with requests after
        it in the same write, which must go unanswered."""
        roll = self.rng.random()
        if roll < 0.4:
            return None, b""
        last = self.rng.choice(self.closing if roll < 0.75 else self.refused)
        if last in self.refused:
            self.stats.refusals += 1
        extra = b""
        if self.rng.random() < 0.3:
            extra = b"".join(e.data for e in self.batch(1, 3))
            self.stats.after_close += 1
        return last, extra

    async def session(self, keep_alive):
        host = self.rng.choice(self.hosts)
        try:
            reader, writer = await wire.connect(host)
        except OSError as x:
            # Refused: the server is gone. Stop here rather than spin.
            self.stats.fail("connect: %s" % x)
            self.deadline = 0
            return
        self.stats.connections += 1
        try:
            rounds = self.rng.randint(5, 60) if keep_alive else self.rng.randint(0, 1)
            for _ in range(rounds):
                if time.monotonic() >= self.deadline:
                    break
                entries = self.batch(1, 1) if self.rng.random() < 0.6 else self.pipelined()
                if not await self.exchange(reader, writer, entries):
                    return
            last, extra = self.ending()
            if last is not None:
                lead = self.batch(0, 4) if self.rng.random() < 0.5 else []
                await self.exchange(reader, writer, lead + [last], extra)
        except (wire.WireError, ConnectionError, OSError) as x:
            self.stats.fail("%s session: %s: %s" % (
                "keep-alive" if keep_alive else "short", type(x).__name__, x))
        finally:
            await wire.close_quietly(writer)

    async def loop(self, keep_alive):
        while time.monotonic() < self.deadline:
            await self.session(keep_alive)

    async def run(self, keep_alive_sessions, short_sessions):
        loops = [self.loop(True) for _ in range(keep_alive_sessions)]
        loops += [self.loop(False) for _ in range(short_sessions)]
        await asyncio.gather(*loops)
        return self.stats


async def prime_workers(server, expected, stats, connections):
    """Brings the workers' reusable buffers to the largest size this load
    asks of them (the largest batch of the longest replies, whole and in
    pieces, on as many connections at once as the load keeps open, so that
    it reaches the workers the load reaches), so that the memory measured
    after the warm-up is the load's steady size and not a high-water mark
    that it would still raise by chance."""
    client = Client(0, server.hosts()[:1], expected, float("inf"))
    client.stats = stats
    for split in (False, True):
        conns = [await wire.connect(server.hosts()[0]) for _ in range(connections)]
        client.rng.random = (lambda: 0.0) if split else (lambda: 1.0)
        await asyncio.gather(*[client.exchange(reader, writer, [client.biggest] * LARGEST_BATCH)
                               for reader, writer in conns])
        for _, writer in conns:
            await wire.close_quietly(writer)


def _client_process(conn, seed, hosts, expected, seconds, keep_alive, short, huge_rate):
    die_with_parent()
    raise_nofile_limit()
    client = Client(seed, hosts, expected, time.monotonic() + seconds, huge_rate)
    try:
        asyncio.run(client.run(keep_alive, short))
    except Exception as x:  # counted, so that the run fails with a reason
        client.stats.fail("client process: %s: %s" % (type(x).__name__, x))
    conn.send(client.stats)
    conn.close()


def run_load(seconds, args, hosts, expected, seed, huge_rate=0.0):
    """Runs the client processes for `seconds`; returns their added stats.
    `huge_rate` is the share of pipelined batches that are huge."""
    context = multiprocessing.get_context("fork")
    children = []
    for i in range(args.processes):
        ours, theirs = context.Pipe(duplex=False)
        p = context.Process(
            target=_client_process,
            args=(theirs, seed * 1000 + i, hosts, expected, seconds,
                  args.keep_alive, args.short, huge_rate),
            daemon=True,
        )
        p.start()
        theirs.close()
        children.append((p, ours))
    total = Stats()
    limit = time.monotonic() + seconds + READ_TIMEOUT * 4
    for p, conn in children:
        if conn.poll(max(0.0, limit - time.monotonic())):
            total.add(conn.recv())
        else:
            total.fail("a client process did not finish in time")
        p.join(5)
        if p.is_alive():
            p.kill()
            p.join()
    return total


def learn_warning(server, expected_lines, timeout=2.0):
    """The ";" warning as the server wrote it during the fetch of the
    expected replies (one line for the one such request sent)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        lines = server.lines_after_start()
        if len(lines) >= expected_lines:
            return lines
        time.sleep(0.02)
    return server.lines_after_start()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=os.environ.get("QUOREL_BINARY", "build/ci/quorel"))
    parser.add_argument("--duration", type=float, default=80.0, help="seconds of measured load")
    parser.add_argument("--warmup", type=float, default=None,
                        help="seconds of warm-up load (default: a tenth of the duration, 2-10 s)")
    parser.add_argument("--huge", type=float, default=None,
                        help="seconds of the phase with huge batches (default: as the warm-up)")
    parser.add_argument("--processes", type=int, default=4)
    parser.add_argument("--keep-alive", type=int, default=24,
                        help="keep-alive sessions per process")
    parser.add_argument("--short", type=int, default=8, help="short-lived sessions per process")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--rss-slack", type=float, default=0.10)
    args = parser.parse_args()
    warmup = args.warmup if args.warmup is not None else min(10.0, max(2.0, args.duration / 10))
    huge = args.huge if args.huge is not None else warmup

    exit_on_terminate()
    raise_nofile_limit()
    checks = Checks()
    print("soak: binary %s; %.0f s warm-up, %.0f s of load, %.0f s with huge batches; %d processes "
          "x (%d keep-alive + %d short-lived) sessions; seed %d" % (
              args.binary, warmup, args.duration, huge, args.processes, args.keep_alive,
              args.short, args.seed))
    with QuorelServer(args.binary) as server:
        hosts = server.hosts()
        fds_before = server.fd_count()
        print("server pid %d, %d workers, address %s, clients on %s" % (
            server.pid, server.worker_count(), server.address, " and ".join(hosts)))

        keep, closing = wire.catalogue()
        entries = keep + closing + wire.malformed()
        expected, problems = asyncio.run(wire.fetch_expected(entries, hosts[0]))
        for p in problems:
            print("  " + p)
        checks.check(not problems, "expected replies fetched (%d kinds of request)" % len(entries))
        warned = sum(e.semicolon for e in entries)
        lines = learn_warning(server, warned)
        warning = lines[0] if lines else ""
        checks.check(len(lines) == warned and warning.startswith("ruelle: "),
                     "one transport warning per \";\" query: %r" % lines)
        if problems:
            print(checks.summary())
            return 1

        started = time.monotonic()
        warm = run_load(warmup, args, hosts, expected, args.seed)
        asyncio.run(prime_workers(server, expected, warm, args.processes * args.keep_alive))
        server.wait_fds(fds_before)
        rss_warm = server.settle_rss()
        print("warm-up: %d requests sent, %d checked, %d failures; VmRSS %d kB" % (
            warm.sent, warm.checked, warm.failures, rss_warm))

        # Where the connections are, halfway: a figure, not a verdict.
        spread = collections.Counter()
        halfway = threading.Timer(
            args.duration / 2, lambda: spread.update(server.connection_workers().values()))
        halfway.start()
        load = run_load(args.duration, args, hosts, expected, args.seed + 1)
        halfway.cancel()
        halfway.join()
        alive = server.alive()
        fds_load = server.wait_fds(fds_before) if alive else -1
        rss_load = server.settle_rss() if alive else -1
        print("load: %d requests sent, %d checked, %d failures; descriptors %d; VmRSS %d kB" % (
            load.sent, load.checked, load.failures, fds_load, rss_load))
        print("connections per worker halfway through the load: %s (%d of %d workers)" % (
            "/".join(str(n) for n in sorted(spread.values(), reverse=True)) or "-", len(spread),
            server.worker_count()))

        heavy = Stats()
        if alive:
            heavy = run_load(huge, args, hosts, expected, args.seed + 2, HUGE_RATE)
        elapsed = time.monotonic() - started
        alive = server.alive()
        fds_after = server.wait_fds(fds_before) if alive else -1
        rss_heavy = server.settle_rss() if alive else -1
        print("with huge batches: %d requests sent, %d checked, %d failures; %d batches of %d; "
              "VmRSS %d kB" % (heavy.sent, heavy.checked, heavy.failures, heavy.huge_batches,
                               HUGE_BATCH, rss_heavy))

        lines = server.lines_after_start()
        total = Stats()
        for phase in (warm, load, heavy):
            total.add(phase)
        print("in all: %d requests sent, %d checked, %d failures in %.0f s (%.0f requests/s); "
              "%d connections, %d pipelined batches, %d split writes, %d refusals, "
              "%d closes with requests after them" % (
                  total.sent, total.checked, total.failures, elapsed, total.checked / elapsed,
                  total.connections, total.batches, total.split_writes, total.refusals,
                  total.after_close))
        for note in total.notes:
            print("  " + note)
        print("descriptors: %d before the load, %d after it, %d at the end" % (
            fds_before, fds_load, fds_after))
        workers = server.worker_count() if alive else 0
        huge_allowance = HUGE_GROWTH_PER_WORKER_KIB * workers
        print("VmRSS: %d kB after warm-up, %d kB after the load (%+.1f%%), %d kB after the huge "
              "batches (%+d kB, %.0f kB a worker)" % (
                  rss_warm, rss_load, 100.0 * (rss_load - rss_warm) / rss_warm, rss_heavy,
                  rss_heavy - rss_load, (rss_heavy - rss_load) / max(workers, 1)))

        checks.check(alive, "the server is still running")
        checks.check(total.failures == 0 and total.checked == total.sent and total.sent > 0,
                     "every reply arrived and matched (%d of %d)" % (total.checked, total.sent))
        checks.check(heavy.huge_batches > 0, "huge batches were sent (%d)" % heavy.huge_batches)
        others = [line for line in lines if line != warning]
        checks.check(not others, "standard output holds only the banner, the started line and "
                     "the \";\" warnings%s" % (": " + repr(others[:5]) if others else ""))
        want_warnings = warned + total.semicolons
        checks.check(len(lines) - len(others) == want_warnings,
                     "one \";\" warning per such query (%d lines, %d queries)" % (
                         len(lines) - len(others), want_warnings))
        checks.check(fds_load == fds_before and fds_after == fds_before,
                     "descriptors back to %d (%d after the load, %d at the end)" % (
                         fds_before, fds_load, fds_after))
        checks.check(0 < rss_load <= rss_warm * (1 + args.rss_slack),
                     "resident memory after the load within %.0f%% of its size after warm-up" % (
                         100 * args.rss_slack))
        checks.check(0 < rss_heavy <= rss_load * (1 + args.rss_slack) + huge_allowance,
                     "resident memory after the huge batches at most %d kB a worker above its "
                     "size after the load (+%.0f%%)" % (
                         HUGE_GROWTH_PER_WORKER_KIB, 100 * args.rss_slack))
        stderr = server.stderr_text()
        checks.check(stderr == "", "standard error empty%s" % (
            ": " + repr(stderr[:200]) if stderr else ""))

    print(checks.summary())
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
