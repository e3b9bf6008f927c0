// The messages of the HTTP layer, as every part of it speaks of them: the
// version of a request, how its body is framed, its parsed head, and what
// the parser made of the bytes it was given. The parser fills them
// (request_parser.hpp); the request (request.hpp), the reply writer, the
// transport's own replies and the layers above only read them, so they
// include this and not the parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ruelle/http/header_list.hpp"

namespace ruelle::http {

enum class Version : std::uint8_t { Http10, Http11 };

enum class BodyFraming : std::uint8_t { None, Length, Chunked };

struct RequestHead {
    std::string_view method;
    std::string_view target;      // the request target as sent
    std::string_view pathAsSent;  // see target.hpp
    std::string_view queryAsSent;
    bool asteriskTarget = false;  // "*" (only with OPTIONS)
    Version version = Version::Http11;
    HeaderList headers;  // in the order sent

    BodyFraming framing = BodyFraming::None;
    std::uint64_t contentLength = 0;
    // The body was not read (too large): the connection closes after the reply.
    bool bodyNotRead = false;

    bool connectionClose = false;      // "close" among the Connection tokens
    bool connectionKeepAlive = false;  // "keep-alive" among them
    bool expectContinue = false;       // Expect: 100-continue

    // First header of that name, compared case-insensitively; empty if none.
    std::string_view header(std::string_view name) const;
    // Back to an empty head, for the next request; the header list keeps
    // its storage.
    void clear();
};

struct ParseOutcome {
    enum class Kind : std::uint8_t { Complete, Incomplete, Refused };
    Kind kind = Kind::Incomplete;
    std::size_t consumed = 0;  // Complete: head plus the body that was read
    int status = 0;            // Refused: 400, 417, 431, 501 or 505
    std::string_view reason;   // Refused: a short fixed text, never request bytes
};

}  // namespace ruelle::http
