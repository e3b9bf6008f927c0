// The one reader of replies for every test that looks at the server's bytes,
// over a socket or from a buffer. It is strict: whatever a client could not
// frame exactly (a status line, a header line, a length or a chunk that is
// off by one byte, a coding other than chunked, bytes left after the last
// reply) is a fault of the server, reported in `failure`.
//
// The body is framed as a client must frame it: none for a reply to HEAD or
// a 1xx, 204 or 304 status; else chunks; else a Content-Length; else every
// byte until the server closes.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wire {

enum class Framing { None, Length, Chunked, UntilClose };

const char* framingName(Framing framing);
// Test output names the framing.
inline void PrintTo(Framing framing, std::ostream* os) { *os << framingName(framing); }

struct Reply {
    // Empty when a whole, well-formed reply was read; else why not.
    std::string failure;

    std::string raw;  // every byte of this reply, head and framed body
    std::string statusLine;
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    Framing framing = Framing::None;
    std::string body;  // decoded from chunks when chunked

    bool ok() const { return failure.empty(); }

    // Header names compare without regard to case.
    std::size_t count(std::string_view name) const;
    bool has(std::string_view name) const { return count(name) > 0; }
    // The value of the first header of that name; none when absent.
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> headerNames() const;
};

// What the reader knows besides the bytes.
struct ReplyContext {
    bool toHead = false;       // the request was a HEAD: no body follows
    bool streamEnded = false;  // no byte follows the ones given
};

enum class Parse { Complete, Incomplete, Malformed };

struct Parsed {
    Parse state = Parse::Incomplete;
    std::size_t used = 0;  // bytes of the reply, when complete
    Reply reply;           // complete: the reply; malformed: its failure
};

// Reads the reply at the start of `bytes`. Incomplete: more bytes could
// complete it (a body that runs until the close is complete only once the
// stream has ended).
Parsed parseReply(std::string_view bytes, ReplyContext context = {});

// Every reply in `bytes`, which must end exactly where the last one ends;
// a reply that is cut or malformed ends the list with its failure set.
std::vector<Reply> parseReplies(std::string_view bytes, ReplyContext context = {});

}  // namespace wire
