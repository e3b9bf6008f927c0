// The target forms work on the bytes as sent, without copying where they
// can: splitting returns views, the escape checks and the round-trip test
// only walk the text, and the decoders copy runs between escapes in one go.
#include "ruelle/http/target.hpp"

#include <cstring>

#include "ruelle/base/hex.hpp"
#include "ruelle/http/chars.hpp"

namespace ruelle::http {

using chars::is;

namespace {

void splitPathAndQuery(std::string_view rest, TargetParts& out) {
    const std::size_t q = rest.find('?');
    if (q == std::string_view::npos) {
        out.path = rest;
        return;
    }
    out.path = rest.substr(0, q);
    out.query = rest.substr(q + 1);
}

bool isEscapeAt(std::string_view s, std::size_t i) {
    return i + 2 < s.size() && is(s[i + 1], chars::kHex) && is(s[i + 2], chars::kHex);
}

// Appends `s` to `out` with escapes decoded, and "+" read as a blank when
// `plusIsBlank`. False on a "%" without two hex digits.
bool appendDecoded(std::string_view s, std::string& out, bool plusIsBlank) {
    out.reserve(out.size() + s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t run = i;
        while (run < s.size() && s[run] != '%' && !(plusIsBlank && s[run] == '+')) ++run;
        out.append(s.data() + i, run - i);
        if (run == s.size()) break;
        if (s[run] == '+') {
            out.push_back(' ');
            i = run + 1;
            continue;
        }
        if (!isEscapeAt(s, run)) return false;
        out.push_back(chars::escapedByte(s[run + 1], s[run + 2]));
        i = run + 3;
    }
    return true;
}

}  // namespace

bool splitTarget(std::string_view target, TargetParts& out) {
    out = TargetParts{};
    if (target.empty()) return false;
    if (target[0] == '/') {
        splitPathAndQuery(target, out);
        return true;
    }
    if (target == "*") {
        out.asterisk = true;
        return true;
    }
    // Absolute form: scheme "://" authority, then an optional path and query.
    if (!is(target[0], chars::kAlpha)) return false;
    std::size_t i = 1;
    while (i < target.size() && is(target[i], chars::kScheme)) ++i;
    if (target.substr(i, 3) != "://") return false;
    i += 3;
    std::size_t authorityEnd = i;
    while (authorityEnd < target.size() && target[authorityEnd] != '/' &&
           target[authorityEnd] != '?') {
        ++authorityEnd;
    }
    if (authorityEnd == i) return false;
    out.authority = target.substr(i, authorityEnd - i);
    splitPathAndQuery(target.substr(authorityEnd), out);
    return true;
}

bool hasValidEscapes(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const void* pct = std::memchr(p, '%', static_cast<std::size_t>(end - p));
        if (pct == nullptr) return true;
        const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(pct) - s.data());
        if (!isEscapeAt(s, i)) return false;
        p = s.data() + i + 3;
    }
    return true;
}

bool decodePath(std::string_view asSent, std::string& out) {
    out.clear();
    return appendDecoded(asSent, out, false);
}

bool roundTripsThroughStandardEncoding(std::string_view asSent) {
    std::size_t i = 0;
    while (i < asSent.size()) {
        const char c = asSent[i];
        if (c != '%') {
            // An unescaped byte comes back only if the encoding keeps it.
            if (!is(c, chars::kUnescaped)) return false;
            ++i;
            continue;
        }
        // An escape comes back only in the encoding's own form: upper-case
        // digits, for a byte that the encoding does escape.
        if (i + 2 >= asSent.size()) return false;
        const char hi = asSent[i + 1];
        const char lo = asSent[i + 2];
        if (!is(hi, chars::kUpperHex) || !is(lo, chars::kUpperHex)) return false;
        if (is(chars::escapedByte(hi, lo), chars::kUnescaped)) return false;
        i += 3;
    }
    return true;
}

void appendStandardEncoding(std::string& out, std::string_view bytes) {
    out.reserve(out.size() + bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run = i;
        while (run < bytes.size() && is(bytes[run], chars::kUnescaped)) ++run;
        out.append(bytes.data() + i, run - i);
        if (run == bytes.size()) break;
        const auto b = static_cast<unsigned char>(bytes[run]);
        const char escape[3] = {'%', kUpperHexDigits[b >> 4], kUpperHexDigits[b & 15]};
        out.append(escape, 3);
        i = run + 1;
    }
}

bool decodeQueryComponent(std::string_view s, std::string& out) {
    out.clear();
    return appendDecoded(s, out, true);
}

}  // namespace ruelle::http
