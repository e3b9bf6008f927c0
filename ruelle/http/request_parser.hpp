// The request-head parser: bytes in, a request head (or a refusal) out.
//
// It does no I/O. It is handed every byte received since the previous
// request ended (see parse() for how that buffer may change between calls)
// and answers Complete
// (with the bytes that the head and its body took), Incomplete, or Refused
// with the status that the transport answers itself. It keeps a little state
// between calls so that a head or a chunked body arriving one byte at a time
// costs linear time, not quadratic. Parsing is strict: anything malformed or
// ambiguous is refused, so that no two parsers can disagree about where a
// request ends. Every line, in the head and in a chunked body, ends in CRLF;
// a LF without a CR before it is refused. Empty lines before the request
// line are skipped (a client may send a stray CRLF after a body); they count
// toward the head limit and are part of what a request consumes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ruelle/http/message.hpp"

namespace ruelle::http {

class RequestParser {
public:
    // Views in `head` point into `buffered`. `head` is filled on Complete
    // only; after Incomplete or Refused its content is unspecified.
    //
    // After Incomplete, the next call continues the same request: its
    // buffer holds the same bytes as before (it may have moved) and perhaps
    // more after them; the parser resumes where it stopped instead of
    // looking at those bytes again. A buffer shorter than the one before is
    // taken for the start of a new request: the parser starts afresh on it,
    // as after reset(). After Complete or Refused the next call starts a new
    // request whatever its size.
    ParseOutcome parse(std::string_view buffered, RequestHead& head);

    // Forget the state of a partly received request (after Complete or
    // Refused this happens by itself).
    void reset();

    // After Incomplete: true when the head is whole and accepted and only
    // its body is still arriving.
    bool awaitingBody() const;
    // While awaitingBody(): whether that head asked for 100-continue (an
    // HTTP/1.1 request only). The head passed to parse() may not be filled
    // at that point, so this is the answer to use.
    bool expectsContinue() const;

private:
    enum class HeadSearch : std::uint8_t { NotYet, Found, BareLineFeed };
    enum class BodyScan : std::uint8_t { Done, NeedMore, TooLarge, Malformed };

    // Where the scan of a chunked body stands between calls.
    struct Chunked {
        std::uint8_t state = 0;
        std::uint64_t remaining = 0;  // the chunk size being read, then its data left
        std::size_t pos = 0;          // offset from the start of the body
        std::size_t digits = 0;       // hex digits of the chunk size so far
    };

    HeadSearch findHeadEnd(std::string_view buffered);
    std::string_view headBytes(std::string_view buffered) const;
    BodyScan scanChunked(std::string_view body, std::string_view& reason);

    std::size_t seen_ = 0;       // the size of the buffer at the last call
    std::size_t headScan_ = 0;   // where the search for the head's end resumes
    std::size_t lineStart_ = 0;  // where the line under that search began
    std::size_t headStart_ = 0;  // where the request line begins, past empty lines
    std::size_t headLen_ = 0;    // once known: where the head ends
    bool headParsed_ = false;    // the head is valid; its body is still awaited
    bool expectContinue_ = false;
    BodyFraming framing_ = BodyFraming::None;
    std::uint64_t contentLength_ = 0;
    Chunked chunked_;
};

}  // namespace ruelle::http
