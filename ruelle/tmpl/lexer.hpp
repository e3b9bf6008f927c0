// Splits a template text into literal text and the tokens of its actions.
//
// The lexer is pulled one token at a time, so the parser meets the faults of
// a text in the order in which they stand. Every token knows the 1-based line
// on which it begins.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruelle::tmpl {

struct Token {
    enum class Kind {
        Text,    // literal bytes outside actions, unchanged
        Open,    // "{{"
        Word,    // a run of characters inside an action: a keyword, or something unsupported
        String,  // a double-quoted string; `value` holds it unescaped
        Close,   // "}}"
        End,     // end of the text
        Error,   // a lexical fault; `value` describes it
    };
    Kind kind;
    std::string value;
    int line;
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    Token next();

private:
    Token lexText();
    Token lexInsideAction();
    Token lexString();
    bool startsWith(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
    void advance(std::size_t n);

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    bool insideAction_ = false;
    int actionLine_ = 0;  // where the open action began, for "unclosed action"
};

}  // namespace ruelle::tmpl
