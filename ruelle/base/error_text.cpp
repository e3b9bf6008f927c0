/*
 * Copies the system's message and lower-cases its first byte.
 */
#include "ruelle/base/error_text.hpp"

#include <cctype>
#include <cstring>

namespace ruelle {

std::string errorText(int code) {
    char buffer[128];
    // The GNU strerror_r returns the text, which may lie outside buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    std::string out(text);
    if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
}

}  // namespace ruelle
