// The forms of a request target.
//
//   path as sent   the target up to its first "?" (in absolute form, what
//                  follows the scheme and the authority), escapes undecoded
//   query as sent  what follows the first "?", undecoded; may be empty
//   decoded path   each "%XX" (either case) replaced by its byte, nothing
//                  else changed ("+" stays, no dot-segment or "/" merging)
//   standard encoding  letters, digits and - . _ ~ $ & + , / : ; = @ stay;
//                  every other byte becomes "%XX" with upper-case digits
// A request keeps its path as sent for routing when the standard encoding of
// its decoded path does not give the path as sent back byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace ruelle::http {

struct TargetParts {
    std::string_view path;       // path as sent
    std::string_view query;      // query as sent
    std::string_view authority;  // absolute form: what follows "://", up to the path
    bool asterisk = false;       // the target "*"
};

// Splits an origin-form ("/..."), absolute-form ("scheme://authority/...")
// or "*" target. False for anything else (authority form, empty, relative,
// an absolute form with an empty authority).
bool splitTarget(std::string_view target, TargetParts& out);

// True when every "%" in `s` is followed by two hexadecimal digits.
bool hasValidEscapes(std::string_view s);

// Replaces `out` with the decoded path. False (out unspecified) on a "%"
// without two hexadecimal digits.
bool decodePath(std::string_view asSent, std::string& out);

// Whether the standard encoding of decodePath(asSent) equals `asSent`.
// `asSent` must have valid escapes. Allocates nothing.
bool roundTripsThroughStandardEncoding(std::string_view asSent);

// Appends the standard encoding of `bytes`.
void appendStandardEncoding(std::string& out, std::string_view bytes);

// Replaces `out` with a query key or value decoded: "%XX" and "+" as a
// blank. False on a "%" without two hexadecimal digits.
bool decodeQueryComponent(std::string_view s, std::string& out);

}  // namespace ruelle::http
