"""Heads at the size limit: many connections each send a head two bytes
short of the limit and stop. The server must buffer them, so its memory
grows by about the limit times the connections, and no more. Then half of
them end their head exactly at the limit (answered normally) and the other
half go past it (the 431 refusal and the close). Run twice: the second
round must not need more memory than the first (nothing accumulates), and
what the server gives back once the connections close is reported."""

import asyncio

from common import QuorelServer, fetch, finish, wire

HEAD_LIMIT = wire.HEAD_LIMIT
_PREFIX = b"GET /v1 HTTP/1.1\r\nHost: big.test\r\nX-Big: "
# A whole head of exactly HEAD_LIMIT bytes, terminator included.
AT_LIMIT = _PREFIX + b"b" * (HEAD_LIMIT - len(_PREFIX) - 4) + b"\r\n\r\n"
NORMAL = wire.Entry("GET /v1", wire.request("GET", "/v1"), 200)
# Growth allowed per connection: a buffer that grows by doubling may reach
# twice the limit, and the allocator keeps some freed blocks resident.
GROWTH_PER_CONNECTION = 2.5 * HEAD_LIMIT
ROUNDS = 3


async def fill(count):
    conns = []
    for _ in range(count):
        reader, writer = await wire.connect("127.0.0.1")
        writer.write(AT_LIMIT[:-2])
        conns.append((reader, writer))
    for _, writer in conns:
        await writer.drain()
    return conns


async def finish_heads(conns, expected):
    """The first half completes its head at the limit, the rest goes one
    byte past it. Returns (normal replies right, refusals right, notes)."""
    normal = refused = 0
    notes = []
    refusal = None
    for i, (reader, writer) in enumerate(conns):
        at_limit = i < len(conns) // 2
        writer.write(b"\r\n" if at_limit else b"xx")
        await writer.drain()
        try:
            raw = await wire.read_reply(reader, False, 10.0)
            got = wire.normalise(raw)
            if at_limit:
                if got == expected[NORMAL.name]:
                    normal += 1
                else:
                    notes.append(wire.describe_mismatch(NORMAL, got, expected[NORMAL.name]))
            else:
                refusal = refusal or got
                ok = (wire.status_of(raw) == 431 and b"\r\nConnection: close\r\n" in raw
                      and got == refusal and await wire.expect_end(reader, 10.0))
                refused += ok
                if not ok:
                    notes.append("over the limit: %r" % raw[:120])
        except (asyncio.TimeoutError, wire.WireError, ConnectionError) as x:
            notes.append("%s %s" % (type(x).__name__, x))
    for _, writer in conns:
        await wire.close_quietly(writer)
    return normal, refused, notes


async def answer_then_idle(count, expected):
    """Each connection sends a head at the limit and, in the same write, the
    first byte of a next request, reads its reply and then stays idle.
    Returns (connections, replies right)."""
    conns, right = [], 0
    for _ in range(count):
        reader, writer = await wire.connect("127.0.0.1")
        writer.write(AT_LIMIT + LEFTOVER)
        await writer.drain()
        got = wire.normalise(await wire.read_reply(reader, False, 10.0))
        right += got == expected[NORMAL.name]
        conns.append((reader, writer))
    return conns, right


# An idle connection that once buffered a huge head keeps only what it holds;
# the allowance is for what the allocator keeps resident after the frees (a
# connection that kept its buffer would hold more than the limit).
IDLE_GROWTH_PER_CONNECTION_KIB = HEAD_LIMIT // 2 // 1024
LEFTOVER = b"G"


def run(binary, checks, options):
    count = options.big_connections
    limit_kib = HEAD_LIMIT / 1024
    with QuorelServer(binary) as server:
        fds_before = server.fd_count()
        expected = asyncio.run(fetch([NORMAL]))
        baseline = server.settle_rss()
        print("%d connections, each a head of %d bytes (the limit) less 2; VmRSS at rest %d kB"
              % (count, HEAD_LIMIT - 2, baseline))
        peaks, afters = [], []
        for round_ in range(1, ROUNDS + 1):

            async def one_round():
                conns = await fill(count)
                # The server has read every byte once its memory stops moving.
                held = server.settle_rss(quiet=0.5, timeout=15)
                return held, await finish_heads(conns, expected)

            held, (normal, refused, notes) = asyncio.run(one_round())
            server.wait_fds(fds_before)
            after = server.settle_rss()
            peaks.append(held)
            afters.append(after)
            growth = held - baseline
            print("round %d: VmRSS %d kB holding the heads (+%d kB, %.2f x limit x connections), "
                  "%d kB once they closed (+%d kB over rest)"
                  % (round_, held, growth, growth / (limit_kib * count), after, after - baseline))
            half = count // 2
            checks.check(normal == half and refused == count - half and not notes,
                         "round %d: %d heads at the limit answered, %d over it refused with 431 "
                         "and closed%s"
                         % (round_, normal, refused, ": %r" % notes[:3] if notes else ""))
            checks.check(growth <= GROWTH_PER_CONNECTION / 1024 * count,
                         "round %d: memory held at most %.2f x the limit per connection"
                         % (round_, GROWTH_PER_CONNECTION / HEAD_LIMIT))
        checks.check(max(afters) < min(peaks),
                     "memory is given back, at least in part, once the connections close")

        async def idle_round():
            rest = server.settle_rss()
            conns, right = await answer_then_idle(count, expected)
            held = server.settle_rss(quiet=0.5, timeout=15)
            for _, writer in conns:
                await wire.close_quietly(writer)
            return rest, held, right

        rest, held, right = asyncio.run(idle_round())
        server.wait_fds(fds_before)
        print("%d idle connections that each buffered a head at the limit and hold one byte "
              "of the next: VmRSS %d kB (+%d kB over %d kB)" % (count, held, held - rest, rest))
        checks.check(right == count and held - rest <= IDLE_GROWTH_PER_CONNECTION_KIB * count,
                     "idle connections after a huge head hold at most %d kB each (%d of %d "
                     "answered)" % (IDLE_GROWTH_PER_CONNECTION_KIB, right, count))
        finish(server, checks, fds_before)
