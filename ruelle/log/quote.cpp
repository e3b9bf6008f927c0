// The message is walked one character at a time: ASCII is decided by a few
// comparisons, anything else is decoded and validated by utf8proc, whose
// general categories decide whether the character can stand as it is.
#include "ruelle/log/quote.hpp"

#include <utf8proc.h>

#include <cstdint>

#include "ruelle/base/hex.hpp"

namespace ruelle::log {

namespace {

// Appends `prefix` and the low `digits` nibbles of `value` in lower-case hex.
void appendHexEscape(std::string& out, const char* prefix, std::uint32_t value, int digits) {
    out += prefix;
    appendLowerHex(out, value, digits);
}

const char* controlEscape(unsigned char b) {
    switch (b) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\v':
            return "\\v";
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        default:
            return nullptr;
    }
}

// Letters, marks, numbers, punctuation and symbols; the blank is ASCII and
// decided before this is asked.
bool isPrintable(utf8proc_int32_t code) {
    const utf8proc_category_t category = utf8proc_category(code);
    return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view message) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(message.data());
    std::size_t i = 0;
    while (i < message.size()) {
        const auto b = static_cast<unsigned char>(message[i]);
        if (b < 0x80) {
            if (const char* escape = controlEscape(b)) {
                out += escape;
            } else if (b < 0x20 || b == 0x7f) {
                appendHexEscape(out, "\\x", b, 2);
            } else {
                out += static_cast<char>(b);
            }
            ++i;
            continue;
        }
        utf8proc_int32_t code = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(message.size() - i), &code);
        if (length <= 0) {
            // Only this byte is given up on; the next one may begin a character.
            appendHexEscape(out, "\\x", b, 2);
            ++i;
            continue;
        }
        const auto size = static_cast<std::size_t>(length);
        if (isPrintable(code)) {
            out.append(message.data() + i, size);
        } else if (code <= 0xffff) {
            appendHexEscape(out, "\\u", static_cast<std::uint32_t>(code), 4);
        } else {
            appendHexEscape(out, "\\U", static_cast<std::uint32_t>(code), 8);
        }
        i += size;
    }
}

}  // namespace ruelle::log
