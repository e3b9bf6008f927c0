"""Requests as bytes and replies as bytes, for tests that check the server
byte for byte.

The catalogue below is every kind of request the load tests send. A reply
is read by its own framing (Content-Length, chunks, or the end of the
connection) and kept whole; only the value of its Date header is masked, so
two replies to the same request bytes must be identical.
"""

import asyncio
import re
from dataclasses import dataclass

# The sizes the server promises, which the black-box checks (these and
# tests/hostile) take from here: a head of up to HEAD_LIMIT bytes, terminator
# included, is read; a reply body of up to REPLY_BUFFER bytes written at once
# gets a Content-Length, a longer one is sent in chunks.
HEAD_LIMIT = 1024 * 1024 + 4096
REPLY_BUFFER = 2048

READ_LIMIT = 8 * 1024 * 1024
LONG_ARTICLE = "a" * (REPLY_BUFFER + 1000)  # its text is too long for a Content-Length

_DATE = re.compile(
    rb"\r\nDate: (?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d "
    rb"(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT\r\n"
)


@dataclass(frozen=True)
class Entry:
    name: str
    data: bytes
    status: int  # what the server must answer
    head: bool = False  # a HEAD request: the reply has no body
    closes: bool = False  # the server closes the connection after the reply
    semicolon: bool = False  # the query holds ";": the server logs a warning
    dated: bool = True  # the reply carries a Date (the transport's refusals do not)


def request(method, target, version="HTTP/1.1", headers=(), body=b"", host=True):
    lines = ["%s %s %s" % (method, target, version)]
    if host:
        lines.append("Host: soak.test")
    lines.extend(headers)
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


PAGES = [
    "/",
    "/a-propos",
    "/actualite",
    "/vie-etudiante",
    "/documentation",
    "/formulaires",
    "/static/general.css",
    "/static/index.css",
    "/actualite/x",
    "/vie-etudiante/y",
    "/v1",
    "/v1?pretty",
]


def catalogue():
    """(keep-alive entries, entries after which the server closes)."""
    keep = [Entry("GET " + p, request("GET", p), 200) for p in PAGES]
    long_target = "/actualite/" + LONG_ARTICLE
    keep += [
        Entry("GET /a-propos/", request("GET", "/a-propos/"), 200),
        Entry("GET escaped article", request("GET", "/actualite/%C3%A9t%C3%A9%20x"), 200),
        Entry("GET organisme with slashes", request("GET", "/vie-etudiante/a/b/c"), 200),
        Entry("GET long article (chunked)", request("GET", long_target), 200),
        Entry("GET /v1?pretty;x=1", request("GET", "/v1?pretty;x=1"), 200, semicolon=True),
        Entry("GET /nope", request("GET", "/nope"), 404),
        Entry("GET /static/missing.css", request("GET", "/static/missing.css"), 404),
        Entry("GET /v2/", request("GET", "/v2/"), 404),
        Entry(
            "POST / with a body",
            request("POST", "/", headers=["Content-Length: 7"], body=b"a=1&b=2"),
            405,
        ),
        Entry(
            "PUT /v1 with a chunked body",
            request(
                "PUT",
                "/v1",
                headers=["Transfer-Encoding: chunked"],
                body=b"5\r\nhello\r\n0\r\n\r\n",
            ),
            405,
        ),
        Entry("HEAD /", request("HEAD", "/"), 405, head=True),
        Entry("DELETE /actualite/x", request("DELETE", "/actualite/x"), 405),
        Entry("OPTIONS /a-propos", request("OPTIONS", "/a-propos"), 204),
        Entry("OPTIONS *", request("OPTIONS", "*"), 200),
        Entry(
            "GET / HTTP/1.0 keep-alive",
            request("GET", "/", "HTTP/1.0", ["Connection: keep-alive"], host=False),
            200,
        ),
    ]
    close = ["Connection: close"]
    closing = [
        Entry("GET /v1, close", request("GET", "/v1", headers=close), 200, closes=True),
        Entry("GET / HTTP/1.0", request("GET", "/", "HTTP/1.0", host=False), 200, closes=True),
        Entry(
            "GET long article HTTP/1.0 (no length)",
            request("GET", long_target, "HTTP/1.0", host=False),
            200,
            closes=True,
        ),
        Entry("OPTIONS *, close", request("OPTIONS", "*", headers=close), 200, closes=True),
        Entry(
            "HEAD /v1, close", request("HEAD", "/v1", headers=close), 405, head=True, closes=True
        ),
    ]
    return keep, closing


def _refusal(name, data, status):
    return Entry(name, data, status, closes=True, dated=False)


def malformed():
    """Requests the transport refuses itself, closing the connection."""
    return [
        _refusal("no Host header", request("GET", "/", host=False), 400),
        _refusal("header without colon", request("GET", "/", headers=["Broken header"]), 400),
        _refusal("bad percent escape", request("GET", "/actualite/%zz"), 400),
        _refusal(
            "non-numeric Content-Length",
            request("POST", "/", headers=["Content-Length: abc"]),
            400,
        ),
        _refusal("two Host headers", request("GET", "/", headers=["Host: other.test"]), 400),
        _refusal("garbage line", b"\x01\x02 nonsense\r\n\r\n", 400),
        _refusal("HTTP/2.0", request("GET", "/", "HTTP/2.0"), 505),
        _refusal(
            "unknown transfer coding",
            request("POST", "/", headers=["Transfer-Encoding: gzip"]),
            501,
        ),
    ]


class WireError(Exception):
    pass


def normalise(raw):
    """The reply with its Date value masked (the head only is searched)."""
    end = raw.find(b"\r\n\r\n")
    head, body = (raw, b"") if end < 0 else (raw[: end + 2], raw[end + 2 :])
    return _DATE.sub(b"\r\nDate: *\r\n", head, count=1) + body


def status_of(raw):
    try:
        return int(raw[9:12])
    except ValueError:
        return -1


async def read_reply(reader, head_request, timeout):
    """One whole reply as sent. Raises WireError on a malformed or cut reply
    and asyncio.TimeoutError when none comes."""
    return await asyncio.wait_for(_read_reply(reader, head_request), timeout)


async def _read_reply(reader, head_request):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except asyncio.IncompleteReadError as e:
        raise WireError("connection ended after %d bytes of a reply head" % len(e.partial))
    lines = head[:-4].split(b"\r\n")
    if not lines[0].startswith(b"HTTP/1.1 ") or len(lines[0]) < 12:
        raise WireError("bad status line %r" % lines[0][:80])
    status = status_of(lines[0])
    fields = {}
    for line in lines[1:]:
        name, sep, value = line.partition(b":")
        if not sep:
            raise WireError("bad header line %r" % line[:80])
        fields[name.strip().lower()] = value.strip()
    if head_request or status in (204, 304) or 100 <= status < 200:
        return head
    try:
        if fields.get(b"transfer-encoding") == b"chunked":
            return head + await _read_chunks(reader)
        if b"content-length" in fields:
            return head + await reader.readexactly(int(fields[b"content-length"]))
    except asyncio.IncompleteReadError as e:
        raise WireError("connection ended inside a reply body (%d bytes)" % len(e.partial))
    # No length: the body runs to the end of the connection.
    return head + await reader.read(-1)


async def _read_chunks(reader):
    raw = bytearray()
    while True:
        line = await reader.readuntil(b"\r\n")
        raw += line
        size = int(line[:-2].split(b";")[0], 16)
        if size == 0:
            break
        chunk = await reader.readexactly(size + 2)
        if chunk[-2:] != b"\r\n":
            raise WireError("chunk not ended by CRLF")
        raw += chunk
    while True:  # trailers, then the empty line
        line = await reader.readuntil(b"\r\n")
        raw += line
        if line == b"\r\n":
            return bytes(raw)


async def expect_end(reader, timeout):
    """True when the peer closes with nothing more to read."""
    return await end_problem(reader, timeout) is None


async def end_problem(reader, timeout):
    """None when the peer closes with nothing more to read, else what came
    instead."""
    try:
        rest = await asyncio.wait_for(reader.read(1), timeout)
    except asyncio.TimeoutError:
        return "no end within %.0f s" % timeout
    except ConnectionError as x:
        return "%s instead of the end" % type(x).__name__
    if rest == b"":
        return None
    try:
        rest += await asyncio.wait_for(reader.read(60), 0.1)
    except (ConnectionError, asyncio.TimeoutError):
        pass
    return "more bytes: %r" % rest


async def connect(host, port=8080):
    return await asyncio.open_connection(host, port, limit=READ_LIMIT)


async def close_quietly(writer):
    writer.close()
    try:
        await writer.wait_closed()
    except (ConnectionError, OSError):
        pass


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def describe_mismatch(entry, got, want):
    at = first_difference(got, want)
    return "%s: reply differs at byte %d (got %d bytes, want %d): got %r want %r" % (
        entry.name,
        at,
        len(got),
        len(want),
        got[max(0, at - 20) : at + 40],
        want[max(0, at - 20) : at + 40],
    )


async def fetch_expected(entries, host, timeout=10.0):
    """Each entry's reply, asked once alone on a new connection, checked for
    its status and for the close where one is due. Returns (replies by
    name, problems)."""
    expected, problems = {}, []
    for e in entries:
        reader, writer = await connect(host)
        try:
            writer.write(e.data)
            await writer.drain()
            raw = await read_reply(reader, e.head, timeout)
            if status_of(raw) != e.status:
                problems.append("%s: status %d, want %d" % (e.name, status_of(raw), e.status))
            if bool(_DATE.search(raw)) != e.dated:
                state = "missing" if e.dated else "unexpected"
                problems.append("%s: Date header %s in %r" % (e.name, state, raw[:200]))
            if e.closes and not await expect_end(reader, timeout):
                problems.append("%s: the connection stayed open after the reply" % e.name)
            expected[e.name] = normalise(raw)
        except (WireError, ConnectionError, asyncio.TimeoutError) as x:
            problems.append("%s: %s" % (e.name, x or type(x).__name__))
        finally:
            await close_quietly(writer)
    return expected, problems
