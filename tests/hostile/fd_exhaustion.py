"""Descriptor exhaustion: the server runs with a limit of 64 open files and
a few cores (so a few workers). Connections are opened until one is no
longer accepted. The accept loop must then log each failure with a delay
that doubles from 5 ms up to 1 s, sleep in between (its CPU time barely
moves), serve the waiting connections as soon as descriptors come back, and
start again from 5 ms at the next failure after a success."""

import asyncio
import os
import time

from common import QuorelServer, fetch, finish, wire

NOFILE = 64
CORES = 4
REQUEST = wire.Entry("GET /static/index.css", wire.request("GET", "/static/index.css"), 200)
# A connection not answered by then is looked for in the server's state: one
# that the server holds, or that it still has descriptors to accept, is only
# slow and is waited for, up to ANSWERED_WITHIN.
ACCEPTED_WITHIN = 0.3
ANSWERED_WITHIN = 10.0
STUCK_WANTED = 3
DELAYS = ["5ms", "10ms", "20ms", "40ms", "80ms", "160ms", "320ms", "640ms", "1s"]
IDLE_SECONDS = 3.0
MAX_IDLE_CPU = 0.1


def accept_line(address, delay):
    return ("ruelle: http: Accept error: accept tcp %s: accept4: too many open files; "
            "retrying in %s" % (address, delay))


def accept_lines(server):
    prefix = "ruelle: http: Accept error: "
    return [line for line in server.lines_after_start() if line.startswith(prefix)]


def wait_lines(server, count, timeout):
    deadline = time.monotonic() + timeout
    while len(accept_lines(server)) < count and time.monotonic() < deadline:
        time.sleep(0.02)
    return accept_lines(server)


class Crowd:
    """The connections of this case: those the server accepted and
    answered, and those that wait, unanswered, to be accepted."""

    def __init__(self, server, expected):
        self.server = server
        self.expected = expected
        self.served = []
        self.waiting = []

    async def ask(self, reader, writer, timeout):
        raw = await wire.read_reply(reader, False, timeout)
        return wire.normalise(raw) == self.expected

    def not_accepted(self, writer):
        """True when the server has not taken this connection and cannot:
        no worker of it holds the connection, and every descriptor it may
        open is in use."""
        port = writer.get_extra_info("sockname")[1]
        return (port not in self.server.connection_workers()
                and self.server.fd_count() >= NOFILE)

    async def answered(self, reader, writer):
        """True once the connection is answered; False when the server has
        not accepted it (seen twice, ACCEPTED_WITHIN apart, so that one
        caught between its accept and its worker's event set is not taken
        for waiting). A slow answer is told apart and waited for."""
        deadline = time.monotonic() + ANSWERED_WITHIN
        seen_waiting = 0
        while True:
            try:
                if not await self.ask(reader, writer, ACCEPTED_WITHIN):
                    raise RuntimeError("a wrong reply before the limit was reached")
                return True
            except asyncio.TimeoutError:
                pass
            seen_waiting = seen_waiting + 1 if self.not_accepted(writer) else 0
            if seen_waiting >= 2:
                return False
            if time.monotonic() >= deadline:
                raise RuntimeError("a connection the server could accept was not answered "
                                   "within %.0f s" % ANSWERED_WITHIN)

    async def exhaust(self):
        """Opens connections until STUCK_WANTED of them are not accepted."""
        for _ in range(4 * NOFILE):
            reader, writer = await wire.connect("127.0.0.1")
            writer.write(REQUEST.data)
            await writer.drain()
            if await self.answered(reader, writer):
                self.served.append((reader, writer))
            else:
                self.waiting.append((reader, writer))
                if len(self.waiting) >= STUCK_WANTED:
                    return
        raise RuntimeError("every connection was accepted: no limit reached")

    async def release(self, timeout=5.0):
        """Closes the served connections; the waiting ones must then be
        accepted and answered. Returns (answered, seconds it took)."""
        began = time.monotonic()
        for _, writer in self.served:
            await wire.close_quietly(writer)
        self.served = []
        answered = 0
        for reader, writer in self.waiting:
            try:
                answered += await self.ask(reader, writer, timeout)
            except (asyncio.TimeoutError, wire.WireError, ConnectionError):
                pass
        took = time.monotonic() - began
        self.served, self.waiting = self.waiting, []
        return answered, took

    async def close_all(self):
        for _, writer in self.served + self.waiting:
            await wire.close_quietly(writer)
        self.served, self.waiting = [], []


async def fresh_request(expected):
    reader, writer = await wire.connect("127.0.0.1")
    try:
        writer.write(REQUEST.data)
        await writer.drain()
        return wire.normalise(await wire.read_reply(reader, False, 5.0)) == expected
    finally:
        await wire.close_quietly(writer)


def run(binary, checks, options):
    cores = sorted(os.sched_getaffinity(0))[:CORES]
    with QuorelServer(binary, nofile=NOFILE, cpus=cores) as server:
        fds_before = server.fd_count()
        expected = asyncio.run(fetch([REQUEST]))[REQUEST.name]
        crowd = Crowd(server, expected)
        address = server.address
        loop = asyncio.new_event_loop()
        try:
            loop.run_until_complete(crowd.exhaust())
            held = server.fd_count()
            print("limit %d descriptors, %d workers, %d held at rest; %d connections accepted, "
                  "then %d left waiting" % (NOFILE, server.worker_count(), fds_before,
                                            len(crowd.served), len(crowd.waiting)))
            checks.check(held == NOFILE and len(crowd.served) == NOFILE - fds_before,
                         "the server used every descriptor it may (%d of %d)" % (held, NOFILE))

            lines = wait_lines(server, len(DELAYS), 5.0)
            cpu_before = server.cpu_seconds()
            time.sleep(IDLE_SECONDS)
            cpu_used = server.cpu_seconds() - cpu_before
            retries = len(accept_lines(server)) - len(lines)
            want = [accept_line(address, d) for d in DELAYS]
            got = accept_lines(server)
            print("accept log: %s" % ", ".join(line.rsplit(" ", 1)[1] for line in got))
            print("while waiting %.0f s at the cap: %d retries, %.3f s of CPU"
                  % (IDLE_SECONDS, retries, cpu_used))
            checks.check(got[: len(want)] == want,
                         "failures logged with delays 5ms, 10ms, ... 640ms, 1s%s"
                         % ("" if got[: len(want)] == want else ": %r" % got[:10]))
            checks.check(all(line == want[-1] for line in got[len(want):]) and 2 <= retries <= 4,
                         "then one \"1s\" line a second (%d in %.0f s)" % (retries, IDLE_SECONDS))
            checks.check(cpu_used <= MAX_IDLE_CPU, "no busy loop: %.3f s of CPU in %.0f s"
                         % (cpu_used, IDLE_SECONDS))

            waiting = len(crowd.waiting)
            answered, took = loop.run_until_complete(crowd.release())
            print("recovery: %d waiting connections answered %.2f s after descriptors came back"
                  % (answered, took))
            checks.check(answered == waiting, "once descriptors come back the waiting "
                         "connections are answered (%d of %d)" % (answered, waiting))
            checks.check(loop.run_until_complete(fresh_request(expected)),
                         "a new connection is answered")

            logged = len(accept_lines(server))
            loop.run_until_complete(crowd.exhaust())
            again = wait_lines(server, logged + 2, 3.0)[logged:]
            print("next exhaustion: %s" % ", ".join(line.rsplit(" ", 1)[1] for line in again))
            checks.check(again[:2] == [accept_line(address, "5ms"), accept_line(address, "10ms")],
                         "the next failure after a success starts again at 5ms")
            waiting = len(crowd.waiting)
            answered, _ = loop.run_until_complete(crowd.release())
            checks.check(answered == waiting, "answered again once descriptors come back "
                         "(%d of %d)" % (answered, waiting))
        finally:
            loop.run_until_complete(crowd.close_all())
            loop.close()
        finish(server, checks, fds_before, allowed=set(accept_lines(server)))
