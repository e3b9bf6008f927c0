// The encoder writes each token straight into the caller's string. Commas and
// line breaks are decided lazily: a value (or a key) looks at its enclosing
// level to know whether it follows a sibling, and a closing bracket knows from
// the same level whether it must go on a line of its own.
#include "ruelle/json/encoder.hpp"

#include <charconv>
#include <stdexcept>

#include "ruelle/base/hex.hpp"

namespace ruelle::json {

namespace {

void appendUnicodeEscape(std::string& out, unsigned code) {
    out.append("\\u");
    appendLowerHex(out, code, 4);
}

bool isContinuation(unsigned char b) { return (b & 0xc0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `s` (whose
// first byte is at least 0x80), or 0 when that byte does not begin one.
// Overlong forms, encoded surrogates and code points above U+10FFFF are
// refused through the range allowed for the second byte.
std::size_t validSequenceLength(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    std::size_t length = 0;
    unsigned char secondMin = 0x80;
    unsigned char secondMax = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) secondMin = 0xa0;  // below: overlong
        if (lead == 0xed) secondMax = 0x9f;  // above: surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) secondMin = 0x90;  // below: overlong
        if (lead == 0xf4) secondMax = 0x8f;  // above: past U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    const auto second = static_cast<unsigned char>(s[1]);
    if (second < secondMin || second > secondMax) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(static_cast<unsigned char>(s[i]))) return 0;
    }
    return length;
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
    out += '"';
    // Bytes that need no escape are copied in runs rather than one by one.
    std::size_t runStart = 0;
    std::size_t i = 0;
    auto flushRun = [&] { out.append(s.data() + runStart, i - runStart); };
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        const char* shortEscape = nullptr;
        int unicodeEscape = -1;
        std::size_t consumed = 1;
        if (b >= 0x80) {
            consumed = validSequenceLength(s.substr(i));
            if (consumed == 0) {
                consumed = 1;
                unicodeEscape = 0xfffd;
            } else if (consumed == 3 && b == 0xe2 && s[i + 1] == '\x80' &&
                       (s[i + 2] == '\xa8' || s[i + 2] == '\xa9')) {
                // U+2028 and U+2029 end a line in a script, though not in JSON.
                unicodeEscape = s[i + 2] == '\xa8' ? 0x2028 : 0x2029;
            }
        } else if (b == '"') {
            shortEscape = "\\\"";
        } else if (b == '\\') {
            shortEscape = "\\\\";
        } else if (b == '\n') {
            shortEscape = "\\n";
        } else if (b == '\r') {
            shortEscape = "\\r";
        } else if (b == '\t') {
            shortEscape = "\\t";
        } else if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            // <, > and & are escaped so that the text is inert inside HTML.
            unicodeEscape = b;
        }
        if (shortEscape != nullptr || unicodeEscape >= 0) {
            flushRun();
            if (shortEscape != nullptr) {
                out += shortEscape;
            } else {
                appendUnicodeEscape(out, static_cast<unsigned>(unicodeEscape));
            }
            runStart = i + consumed;
        }
        i += consumed;
    }
    flushRun();
    out += '"';
}

void Encoder::beginArray() { open('['); }
void Encoder::endArray() { close(']'); }
void Encoder::beginObject() { open('{'); }
void Encoder::endObject() { close('}'); }

void Encoder::key(std::string_view k) {
    // A key starts an object member just as a value starts an array element.
    beforeValue();
    appendString(out_, k);
    out_ += ':';
    if (indent_) out_ += ' ';
    afterKey_ = true;
}

void Encoder::string(std::string_view s) {
    beforeValue();
    appendString(out_, s);
}

void Encoder::number(std::int64_t n) {
    beforeValue();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out_.append(digits, end);
}

void Encoder::boolean(bool b) {
    beforeValue();
    out_ += b ? "true" : "false";
}

void Encoder::null() {
    beforeValue();
    out_ += "null";
}

void Encoder::finish() { out_ += '\n'; }

void Encoder::beforeValue() {
    if (afterKey_) {
        // The member's key already placed the separator and the line break.
        afterKey_ = false;
        return;
    }
    if (depth_ == 0) return;
    if (!empty_[depth_ - 1]) out_ += ',';
    empty_[depth_ - 1] = false;
    if (indent_) newline(depth_);
}

void Encoder::open(char c) {
    if (depth_ == kMaxDepth) throw std::logic_error("json::Encoder: nesting too deep");
    beforeValue();
    out_ += c;
    empty_[depth_++] = true;
}

void Encoder::close(char c) {
    if (depth_ == 0) throw std::logic_error("json::Encoder: close without open");
    const bool wasEmpty = empty_[--depth_];
    if (indent_ && !wasEmpty) newline(depth_);
    out_ += c;
}

void Encoder::newline(std::size_t level) {
    out_ += '\n';
    out_.append(2 * level, ' ');
}

}  // namespace ruelle::json
