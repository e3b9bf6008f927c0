// Byte classes of the request grammar, as one lookup table, and the few
// byte helpers that the parser, the target forms and the header lists share
// (the hexadecimal digits that encoders write are in base/hex.hpp). Private
// to ruelle/http.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ruelle::http::chars {

enum Class : std::uint16_t {
    kToken = 1 << 0,       // a byte of a token (method, header name)
    kFieldValue = 1 << 1,  // a byte of a header value: visible, obs-text, blank or tab
    kTargetByte = 1 << 2,  // a byte allowed in a request target
    kHost = 1 << 3,        // a byte allowed in Host and in an absolute-form authority
    kHex = 1 << 4,         // a hexadecimal digit, either case
    kUpperHex = 1 << 5,    // a hexadecimal digit as the standard encoding writes it
    kUnescaped = 1 << 6,   // a byte that the standard encoding leaves as it is
    kScheme = 1 << 7,      // a byte of a URI scheme after its first letter
    kAlpha = 1 << 8,
    kDigit = 1 << 9,
    kBlank = 1 << 10,  // blank or tab
};

namespace detail {

constexpr bool inSet(unsigned c, std::string_view set) {
    for (char s : set) {
        if (static_cast<unsigned char>(s) == c) return true;
    }
    return false;
}

constexpr std::array<std::uint16_t, 256> makeClasses() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        const bool upperHex = digit || (c >= 'A' && c <= 'F');
        const bool hex = upperHex || (c >= 'a' && c <= 'f');
        std::uint16_t v = 0;
        if (alpha) v |= kAlpha;
        if (digit) v |= kDigit;
        if (hex) v |= kHex;
        if (upperHex) v |= kUpperHex;
        if (alpha || digit || inSet(c, "!#$%&'*+-.^_`|~")) v |= kToken;
        if (c == ' ' || c == '\t' || (c > 0x20 && c != 0x7f)) v |= kFieldValue;
        if (c > 0x20 && c != 0x7f) v |= kTargetByte;
        // A reg-name, an IP literal in brackets (with a zone's "%") and a port.
        if (alpha || digit || inSet(c, "-._~!$&'()*+,;=:[]%")) v |= kHost;
        if (alpha || digit || inSet(c, "-._~$&+,/:;=@")) v |= kUnescaped;
        if (alpha || digit || inSet(c, "+-.")) v |= kScheme;
        if (c == ' ' || c == '\t') v |= kBlank;
        t[c] = v;
    }
    return t;
}

constexpr std::array<std::uint8_t, 256> makeHexValues() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9') t[c] = static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') t[c] = static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') t[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return t;
}

constexpr std::array<unsigned char, 256> makeLower() {
    std::array<unsigned char, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
        t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return t;
}

}  // namespace detail

inline constexpr std::array<std::uint16_t, 256> kClasses = detail::makeClasses();
inline constexpr std::array<std::uint8_t, 256> kHexValue = detail::makeHexValues();
inline constexpr std::array<unsigned char, 256> kLower = detail::makeLower();

inline bool is(char c, std::uint16_t classes) {
    return (kClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

inline bool allOf(std::string_view s, std::uint16_t classes) {
    for (char c : s) {
        if (!is(c, classes)) return false;
    }
    return true;
}

// Skips the bytes of `classes` from `p`, eight at a time where no byte of
// the word is below `firstAllowed` or DEL, then one at a time. `classes` must
// hold no byte below `firstAllowed` (other than tab) and not DEL, and the
// bytes at `end` or before it must hold one that is not in `classes`: the
// byte loop has no bound of its own.
inline const char* skipVisible(const char* p, const char* end, std::uint16_t classes,
                               unsigned char firstAllowed) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t below = (w - kOnes * firstAllowed) & ~w & kHighs;
        const std::uint64_t notDel = w ^ (kOnes * 0x7f);
        const std::uint64_t del = (notDel - kOnes) & ~notDel & kHighs;
        if ((below | del) != 0) break;
        p += 8;
    }
    while (is(*p, classes)) ++p;
    return p;
}

inline std::uint8_t hexValue(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

// The byte that the escape "%" hi lo stands for; both must be hex digits.
inline char escapedByte(char hi, char lo) {
    return static_cast<char>(hexValue(hi) << 4 | hexValue(lo));
}

// The one comparison of names and tokens that ignores case: the bytes are
// equal once the ASCII letters of both are folded to lower case (no other
// byte is folded).
inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (kLower[static_cast<unsigned char>(a[i])] != kLower[static_cast<unsigned char>(b[i])]) {
            return false;
        }
    }
    return true;
}

inline std::string_view trimBlanks(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && is(s[b], kBlank)) ++b;
    while (e > b && is(s[e - 1], kBlank)) --e;
    return s.substr(b, e - b);
}

}  // namespace ruelle::http::chars
