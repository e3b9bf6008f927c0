"""Clients that go away at the worst moment: in the middle of a request head,
of a request body, of a refusal, or of a long pipelined reply, with an
orderly close or a reset. The server must stay up, keep answering, and close
every one of those connections (its descriptors come back). And two closes
the server must get right for the client's sake: a client that half-closes
after pipelining still gets every reply, and one that sends stray bytes
after a request that ends the connection loses none of its replies."""

import asyncio
import collections
import fcntl
import random
import socket
import struct
import termios
import time

from common import QuorelServer, fetch, finish, probe, probe_entries, wire

LONG = wire.request("GET", "/actualite/" + wire.LONG_ARTICLE)
PIPELINED_LONG = 300  # about 900 KiB of replies, far more than socket buffers hold


def _reset_on_close(writer):
    """A close that sends a reset instead of the orderly end."""
    writer.get_extra_info("socket").setsockopt(
        socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def request_cuts(rng):
    """(what is sent before going away, its name)."""
    whole = wire.request("GET", "/v1?pretty", headers=["Accept: */*"])
    cut = rng.randrange(1, len(whole))
    post = wire.request("POST", "/", headers=["Content-Length: 1000"]) + b"x" * 10
    chunked = wire.request("PUT", "/v1", headers=["Transfer-Encoding: chunked"]) + b"10\r\nabc"
    return [
        (whole[:cut], "a head cut at byte %d" % cut),
        (post, "a body cut after 10 of 1000 bytes"),
        (chunked, "a chunked body cut inside a chunk"),
        (wire.request("GET", "/", host=False) + b"GET / HTTP/1.1\r\n", "a refusal not read"),
        (wire.request("GET", "/v1") + whole[:cut], "a reply not read and the next head cut"),
    ]


async def close_mid_request(count, rng):
    kinds = collections.Counter()
    for i in range(count):
        data, name = rng.choice(request_cuts(rng))
        reset = i % 2 == 1
        kinds[name.split(" at byte")[0] + (" then reset" if reset else " then closed")] += 1
        _, writer = await wire.connect("127.0.0.1")
        writer.write(data)
        await writer.drain()
        await asyncio.sleep(rng.random() * 0.002)
        if reset:
            _reset_on_close(writer)
        await wire.close_quietly(writer)
    return ["%s x%d" % kv for kv in sorted(kinds.items())]


async def close_mid_reply(count, rng):
    """Asks for a long pipelined reply, reads some of it, goes away. Returns
    how many saw their reply begin as it should."""
    began_right = 0
    for i in range(count):
        reader, writer = await wire.connect("127.0.0.1")
        writer.write(LONG * PIPELINED_LONG)
        if i % 3 == 0:
            writer.write_eof()  # the peer's half-close must not end the replies early
        await writer.drain()
        want = rng.randrange(1, 256 * 1024)
        got = 0
        while got < want:
            chunk = await asyncio.wait_for(reader.read(min(65536, want - got)), 10)
            if not chunk:
                break
            if got == 0 and chunk.startswith(b"HTTP/1.1 200 OK\r\n"):
                began_right += 1
            got += len(chunk)
        if i % 2 == 1:
            _reset_on_close(writer)
        await wire.close_quietly(writer)
    return began_right


async def half_close_after_pipelining(count, batch, expected):
    """Pipelines a batch, ends its sending side and reads: every reply must
    still come, then the end. Returns how many connections got all."""
    entries = probe_entries()
    whole = 0
    for i in range(count):
        reader, writer = await wire.connect("127.0.0.1")
        sent = [entries[(i + j) % len(entries)] for j in range(batch)]
        writer.write(b"".join(e.data for e in sent))
        writer.write_eof()
        await writer.drain()
        try:
            right = 0
            for e in sent:
                raw = await wire.read_reply(reader, e.head, 10.0)
                right += wire.normalise(raw) == expected[e.name]
            whole += right == batch and await wire.expect_end(reader, 10.0)
        except (asyncio.TimeoutError, wire.WireError, ConnectionError):
            pass
        await wire.close_quietly(writer)
    return whole


def unsent_bytes(s):
    """What the client has written that the server's kernel has not taken."""
    return struct.unpack("i", fcntl.ioctl(s, termios.TIOCOUTQ, b"\0" * 4))[0]


def late_bytes_after_close(server, pipelined):
    """A slow reader pipelines requests, the last of which closes the
    connection, and later sends a stray CRLF (as old clients did after a
    request body). While its replies wait in the server's sending queue, the
    server must not answer the stray bytes with a reset, which would throw
    those replies away: it must half-close and let the peer finish reading.
    Returns (replies received, how the connection ended, the reply bytes the
    server held back when the stray bytes went out); raises RuntimeError
    when the server never comes to hold replies back."""
    more = wire.request("GET", "/v1?pretty")
    last = wire.request("GET", "/v1?pretty", headers=["Connection: close"])
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)  # replies must queue up
    s.settimeout(10)
    s.connect(("127.0.0.1", 8080))
    try:
        s.sendall(more * pipelined + last)
        # The server answers all it can, and holds the rest.
        held = server.wait_holding_replies(s.getsockname()[1])
        if held is None:
            raise RuntimeError("the server did not come to hold replies back")
        s.sendall(b"\r\n")
        # The stray bytes have reached the server.
        deadline = time.monotonic() + 10
        while unsent_bytes(s) and time.monotonic() < deadline:
            time.sleep(0.005)
        data, end = b"", "the end"
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        except OSError as x:
            end = type(x).__name__
        return data.count(b"HTTP/1.1 200 OK\r\n"), end, held
    finally:
        s.close()


def run(binary, checks, options):
    rng = random.Random(11)
    with QuorelServer(binary) as server:
        fds_before = server.fd_count()
        expected = asyncio.run(fetch(probe_entries()))

        kinds = asyncio.run(close_mid_request(200, rng))
        print("200 connections gone mid-request: %s" % "; ".join(kinds))
        latencies, failures = asyncio.run(probe(expected, 10, 4))
        checks.check(server.alive() and not failures and latencies,
                     "answers normally after clients left mid-request%s"
                     % (": %r" % failures[:3] if failures else ""))
        fds = server.wait_fds(fds_before)
        checks.check(fds == fds_before, "mid-request: descriptors back to %d (now %d)"
                     % (fds_before, fds))

        count = 60
        began = asyncio.run(close_mid_reply(count, rng))
        print("%d connections gone mid-reply, each after asking %d KiB of pipelined replies"
              % (count, PIPELINED_LONG * 3))
        checks.check(began == count, "every reply began right before its client left (%d of %d)"
                     % (began, count))
        latencies, failures = asyncio.run(probe(expected, 10, 4))
        checks.check(server.alive() and not failures and latencies,
                     "answers normally after clients left mid-reply%s"
                     % (": %r" % failures[:3] if failures else ""))

        whole = asyncio.run(half_close_after_pipelining(20, 200, expected))
        checks.check(whole == 20, "a client that half-closes after pipelining 200 requests still "
                     "gets every reply, then the end (%d of 20)" % whole)
        pipelined = 1000
        replies, end, held = late_bytes_after_close(server, pipelined)
        print("late bytes after a close, sent while the server held %d bytes of replies: %d "
              "replies of %d, then %s" % (held, replies, pipelined + 1, end))
        checks.check(replies == pipelined + 1 and end == "the end",
                     "a stray CRLF after the closing request costs no reply and no reset "
                     "(%d of %d replies, then %s)" % (replies, pipelined + 1, end))
        finish(server, checks, fds_before)
