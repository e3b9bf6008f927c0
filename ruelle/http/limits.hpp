// The transport's size limits, all in one place: what a peer can make one
// connection (or its worker) read, hold or send. Each is used where its rule
// is applied (the parser, the request loop, the reply writer, the worker),
// and the tests derive their sizes from these names, so that a change here
// moves them too; tests/http/limits_test.cpp pins the figures that the
// server promises, so that a change by mistake still fails.
#pragma once

#include <cstddef>

namespace ruelle::http {

// What a request may make the server read.

// The request line and the headers together, terminator included (empty
// lines before the request line count too). It bounds what a connection
// holds for a head that has not ended, and it is the one bound on a head:
// any number of lines that fit in it are read; one byte more is refused
// with 431.
inline constexpr std::size_t kMaxHeadBytes = 1024 * 1024 + 4096;

// A request body up to this size (the framing and trailers of a chunked
// body included, which it bounds too) is read and dropped, so that the connection can carry the next request;
// a larger one is not read at all, and the connection closes after the
// reply. It bounds the bytes read for a body that no handler looks at.
inline constexpr std::size_t kMaxBodyBytes = 256 * 1024;

// A connection that closes (after a refusal, "Connection: close" or a body
// too large to read) is half-closed and reads and drops up to this much of
// what the peer still sends, so that a late byte does not turn into a reset
// that destroys the replies still on their way; past it, it closes at once.
// It bounds the work a peer that never stops sending gets from a closing
// connection.
inline constexpr std::size_t kMaxClosingDrainBytes = 1024 * 1024;

// What the server holds and sends.

// Each worker reads into one scratch buffer of this size; only the part of
// a request that is not complete is copied out of it, to its connection.
inline constexpr std::size_t kReadScratchBytes = 64 * 1024;

// A reply body of up to this many bytes, written before the handler
// returns, waits in the reply buffer and goes out with a Content-Length; a
// longer one is sent in chunks (HTTP/1.1) or until the close (HTTP/1.0).
// It bounds what a reply holds before its head goes out.
inline constexpr std::size_t kReplyBufferBytes = 2048;

// A batch of pipelined replies stops growing here, and the requests after
// it are answered once the batch has been sent, so that a client that sends
// many requests at once does not make one output buffer huge.
inline constexpr std::size_t kMaxBatchBytes = 256 * 1024;

// A connection's pending input (a request that is not complete yet) whose
// buffer grew beyond this is given a buffer of its size once it holds no
// more than this, so that a connection that once received a large request
// does not keep the buffer while it idles.
inline constexpr std::size_t kKeptInputBytes = 4096;

// A transport keeps one request for all the requests it serves, and the
// storage of the largest head it held: the target's forms beyond this many
// bytes, and a header list of more lines than this, are given back once
// their request is answered, so that one outsized head does not stay with
// its worker. An ordinary request's is kept, so that the warm path does not
// allocate.
inline constexpr std::size_t kKeptTargetBytes = 4096;
inline constexpr std::size_t kKeptHeaderLines = 1024;

}  // namespace ruelle::http
