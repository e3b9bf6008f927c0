"""Heads of tiny lines: a few dozen connections at once each send a head of
the largest size made of the shortest legal header lines ("a:" and CRLF,
about 263,000 fields), hold it two bytes short of its end, then all end it
together. Each is answered like any other request. What the server keeps
for a head stays near the head's own bytes: its resident memory at the peak
grows by about what the buffered heads take (as for one long line, see
big_heads.py), and once they are answered and closed it is back near where
it started. Run three times, as big_heads.py is: nothing accumulates.

Then the same with a target whose query is made of the shortest pieces
("a&", about 525,000 of them): the listing's query test parses it, and what
that parse took is given back once the request is done, not kept by the
worker's pooled request context."""

import asyncio
import threading
import time

from common import QuorelServer, fetch, finish, wire

HEAD_LIMIT = wire.HEAD_LIMIT
_START = b"GET /v1 HTTP/1.1\r\nHost: tiny.test\r\n"
_LINE = b"a:\r\n"
_LAST = b"z:\r\n\r\n"  # the last field, padded to make up the size, and the end
_LINES = (HEAD_LIMIT - len(_START) - len(_LAST)) // len(_LINE)
_PAD = HEAD_LIMIT - len(_START) - len(_LAST) - _LINES * len(_LINE)
# A whole head of exactly HEAD_LIMIT bytes, terminator included.
TINY_HEAD = _START + _LINE * _LINES + b"z:" + b"p" * _PAD + b"\r\n\r\n"
FIELDS = _LINES + 2  # with Host and the last one
_QUERY_START = b"GET /v1?"
_QUERY_END = b" HTTP/1.1\r\nHost: tiny.test\r\n\r\n"
_PIECES = (HEAD_LIMIT - len(_QUERY_START) - len(_QUERY_END) - 1) // 2
# A head of exactly HEAD_LIMIT bytes whose target is one long query of tiny
# pieces, the last padded to make up the size.
TINY_QUERY_HEAD = (_QUERY_START + b"a&" * _PIECES
                   + b"z" * (HEAD_LIMIT - len(_QUERY_START) - len(_QUERY_END) - 2 * _PIECES)
                   + _QUERY_END)
NORMAL = wire.Entry("GET /v1", wire.request("GET", "/v1"), 200)
# Growth allowed per connection at the peak: the head's buffer, which grows
# by doubling and so may reach twice the limit, and what the allocator keeps
# resident. A header list of two views a field (32 bytes for each 4-byte
# line) would add eight times the head's bytes for every worker.
PEAK_GROWTH_PER_CONNECTION = 2.5 * HEAD_LIMIT
# Growth allowed at the peak over what holding the heads took, per worker
# (each parses and answers one head at a time): what it keeps for one head.
BOOKKEEPING_PER_WORKER = 2 * HEAD_LIMIT
# What may stay once every connection has closed, per connection of a
# round: what the allocator keeps of the freed buffers.
KEPT_PER_CONNECTION = 0.5 * HEAD_LIMIT
ROUNDS = 3


class PeakMemory:
    """The highest resident memory of the server while it runs: its own
    high-water mark, started afresh, and samples every few milliseconds
    (the kernel updates the mark only now and then)."""

    def __init__(self, server):
        self._server = server
        self._stop = threading.Event()
        self._peak = 0
        self._thread = threading.Thread(target=self._sample, daemon=True)

    def __enter__(self):
        with open("/proc/%d/clear_refs" % self._server.pid, "w") as f:
            f.write("5")
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        return False

    def _sample(self):
        while not self._stop.wait(0.005):
            self._peak = max(self._peak, self._server.rss_kib())

    def kib(self):
        return max(self._peak, self._server.status_kib("VmHWM"))


async def _sent(writers, timeout=15.0):
    """Every byte written has left the client (drain stops at a high-water
    mark, not at an empty buffer)."""
    deadline = time.monotonic() + timeout
    for writer in writers:
        await writer.drain()
        while writer.transport.get_write_buffer_size() > 0:
            if time.monotonic() > deadline:
                raise RuntimeError("the server stopped reading the heads")
            await asyncio.sleep(0.01)


async def one_round(server, count, expected, peak, head=TINY_HEAD):
    """Returns (resident kB holding the heads, peak kB, replies right, notes)."""
    conns = []
    for _ in range(count):
        reader, writer = await wire.connect("127.0.0.1")
        writer.write(head[:-2])
        conns.append((reader, writer))
    await _sent([w for _, w in conns])
    held = server.settle_rss(quiet=0.5, timeout=15)
    # All heads end at once: each worker parses and answers its share.
    for _, writer in conns:
        writer.write(b"\r\n")
    await _sent([w for _, w in conns])
    right, notes = 0, []
    for reader, _ in conns:
        try:
            got = wire.normalise(await wire.read_reply(reader, False, 15.0))
            if got == expected[NORMAL.name]:
                right += 1
            else:
                notes.append(wire.describe_mismatch(NORMAL, got, expected[NORMAL.name]))
        except (asyncio.TimeoutError, wire.WireError, ConnectionError) as x:
            notes.append("%s %s" % (type(x).__name__, x))
    at_peak = peak.kib()
    for _, writer in conns:
        await wire.close_quietly(writer)
    return held, at_peak, right, notes


def _phase(binary, checks, count, head, label, what, peak_check):
    """Three rounds of `count` connections sending `head` at once, on a
    server of its own; `what` names the heads in the check lines, and
    `peak_check` adds the check of the peak against the heads' bytes."""
    assert len(head) == HEAD_LIMIT
    heads_kib = HEAD_LIMIT * count / 1024
    with QuorelServer(binary) as server:
        fds_before = server.fd_count()
        expected = asyncio.run(fetch([NORMAL]))
        rest = server.settle_rss()
        workers = server.worker_count()
        print("%d connections at once, each a head of %d bytes (the limit) of %s; "
              "the heads take %d kB; VmRSS at rest %d kB" % (count, HEAD_LIMIT, what, heads_kib, rest))
        afters = []
        for round_ in range(1, ROUNDS + 1):
            with PeakMemory(server) as sampler:
                held, peak, right, notes = asyncio.run(
                    one_round(server, count, expected, sampler, head))
            server.wait_fds(fds_before)
            after = server.settle_rss()
            afters.append(after)
            print("%s %d: VmRSS %d kB holding the heads (+%d kB), peak %d kB while they were "
                  "answered (+%d kB, %.2f x the heads' bytes), %d kB once closed (+%d kB over "
                  "rest)" % (label, round_, held, held - rest, peak, peak - rest,
                             (peak - rest) / heads_kib, after, after - rest))
            checks.check(right == count and not notes,
                         "%s %d: %d of %d heads of %s answered%s"
                         % (label, round_, right, count, what, ": %r" % notes[:3] if notes else ""))
            if peak_check:
                checks.check(peak - rest <= PEAK_GROWTH_PER_CONNECTION / 1024 * count,
                             "%s %d: peak memory at most %.2f x the heads' bytes"
                             % (label, round_, PEAK_GROWTH_PER_CONNECTION / HEAD_LIMIT))
            answering = BOOKKEEPING_PER_WORKER / 1024 * min(workers, count)
            checks.check(peak - held <= answering,
                         "%s %d: answering them took at most %d kB over holding them "
                         "(+%d kB; %d workers, %.0f x a head each)"
                         % (label, round_, answering, peak - held, workers,
                            BOOKKEEPING_PER_WORKER / HEAD_LIMIT))
        # The allocator keeps part of what the first rounds freed, and gives
        # it back as later rounds free theirs.
        kept = KEPT_PER_CONNECTION / 1024 * count
        checks.check(afters[-1] - rest <= kept,
                     "memory back within %d kB of rest once the last %s closed (+%d kB)"
                     % (kept, label, afters[-1] - rest))
        finish(server, checks, fds_before)


def run(binary, checks, options):
    count = options.tiny_connections
    _phase(binary, checks, count, TINY_HEAD, "round", "%d tiny lines" % FIELDS, peak_check=True)
    _phase(binary, checks, count, TINY_QUERY_HEAD, "query round",
           "a query of %d pieces" % (_PIECES + 1), peak_check=False)
