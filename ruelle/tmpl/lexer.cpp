// The lexer alternates between two modes: literal text up to the next "{{",
// and the inside of an action, where blanks (line ends included) separate
// words and strings until "}}".
#include "ruelle/tmpl/lexer.hpp"

#include <algorithm>

namespace ruelle::tmpl {
namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void Lexer::advance(std::size_t n) {
    line_ +=
        static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                    text_.begin() + static_cast<std::ptrdiff_t>(pos_ + n), '\n'));
    pos_ += n;
}

Token Lexer::next() { return insideAction_ ? lexInsideAction() : lexText(); }

Token Lexer::lexText() {
    if (pos_ == text_.size()) return {Token::Kind::End, {}, line_};
    const int line = line_;
    if (startsWith(kOpen)) {
        // With no "}}" anywhere ahead, whatever the action holds, its fault is
        // that it never closes.
        if (text_.find(kClose, pos_ + kOpen.size()) == std::string_view::npos) {
            return {Token::Kind::Error, "unclosed action", line};
        }
        advance(kOpen.size());
        insideAction_ = true;
        actionLine_ = line;
        return {Token::Kind::Open, {}, line};
    }
    const std::size_t open = std::min(text_.find(kOpen, pos_), text_.size());
    std::string bytes(text_.substr(pos_, open - pos_));
    advance(open - pos_);
    return {Token::Kind::Text, std::move(bytes), line};
}

Token Lexer::lexInsideAction() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) advance(1);
    if (pos_ == text_.size()) return {Token::Kind::Error, "unclosed action", actionLine_};
    const int line = line_;
    if (startsWith(kClose)) {
        advance(kClose.size());
        insideAction_ = false;
        return {Token::Kind::Close, {}, line};
    }
    if (text_[pos_] == '"') return lexString();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !isBlank(text_[pos_]) && text_[pos_] != '"' &&
           !startsWith(kClose)) {
        ++pos_;
    }
    return {Token::Kind::Word, std::string(text_.substr(start, pos_ - start)), line};
}

Token Lexer::lexString() {
    const int line = line_;
    std::string value;
    std::size_t i = pos_ + 1;
    // A string ends on its line: a line end or the end of the text before the
    // closing quote leaves it unterminated.
    while (i < text_.size() && text_[i] != '"' && text_[i] != '\n') {
        char c = text_[i];
        if (c == '\\') {
            const char escaped = i + 1 < text_.size() ? text_[i + 1] : '\0';
            switch (escaped) {
                case '"':
                    c = '"';
                    break;
                case '\\':
                    c = '\\';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 't':
                    c = '\t';
                    break;
                case '\n':
                case '\0':
                    return {Token::Kind::Error, "unterminated quoted string", line};
                default:
                    return {Token::Kind::Error,
                            std::string("unknown escape sequence \\") + escaped + " in string",
                            line};
            }
            ++i;
        }
        value += c;
        ++i;
    }
    if (i == text_.size() || text_[i] != '"') {
        return {Token::Kind::Error, "unterminated quoted string", line};
    }
    advance(i + 1 - pos_);
    return {Token::Kind::String, std::move(value), line};
}

}  // namespace ruelle::tmpl
