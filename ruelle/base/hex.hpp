// Hexadecimal digits as the server writes them: lower case in the escapes of
// the log and of the JSON encoder, upper case in the percent escapes of a
// request target's standard encoding. One table of each, for every layer.
#pragma once

#include <cstdint>
#include <string>

namespace ruelle {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Appends the low `digits` nibbles of `value` (at most 8), most significant
// first, as lower-case digits: always that many, with leading zeros.
inline void appendLowerHex(std::string& out, std::uint32_t value, int digits) {
    char text[8];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = kLowerHexDigits[value & 0xf];
        value >>= 4;
    }
    out.append(text, static_cast<std::size_t>(digits));
}

}  // namespace ruelle
