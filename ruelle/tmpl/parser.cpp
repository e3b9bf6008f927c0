// Define blocks nest one level only, so the parser needs no recursion: it
// tracks the template that receives text and inclusions (the file's own, or
// the open define block) and reads one action at a time.
#include "ruelle/tmpl/parser.hpp"

#include <optional>
#include <utility>

#include "ruelle/tmpl/lexer.hpp"

namespace ruelle::tmpl {
namespace {

// Turns the token stream of one text into Template entries with their nodes in source order, and
// stops at the first fault. The main loop stores literal text itself and hands over at each
// opening brace pair; the action's method then consumes tokens through the closing pair, so the
// loop resumes in literal text. Inclusions are recorded by name only. Each fault passes through
// one function that also stores it, which lets helpers returning a pointer or an optional signal
// failure by an empty result.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

class FileParser {
public:
    FileParser(const std::string& fileName, std::string_view text, TemplateTable& table)
        : fileName_(fileName), lexer_(text), table_(table) {}

    Error parse() {
        fileTemplate_ = add(fileName_, 1);
        if (!fileTemplate_) return fault_;
        current_ = fileTemplate_;
        for (;;) {
            Token token = lexer_.next();
            switch (token.kind) {
                case Token::Kind::Text:
                    current_->nodes.push_back(
                        {Node::Kind::Text, std::move(token.value), token.line});
                    break;
                case Token::Kind::Open:
                    if (Error e = parseAction()) return e;
                    break;
                case Token::Kind::End:
                    // The fault is reported where the unclosed block opens.
                    if (current_ != fileTemplate_) {
                        return fail(current_->line, "unexpected EOF: define " +
                                                        quoted(current_->name) +
                                                        " has no {{ end }}");
                    }
                    // This is the line on which the text stops: for "a\nb\n" the lexer has counted
                    // two line ends, so it is 3.
                    fileTemplate_->endLine = token.line;
                    return {};
                default:  // a lexical fault, such as an action that never closes
                    return unexpected(token, "in text");
            }
        }
    }

private:
    Error parseAction() {
        Token keyword = lexer_.next();
        if (keyword.kind == Token::Kind::Error) return fail(keyword.line, keyword.value);
        if (keyword.kind == Token::Kind::Close) return fail(keyword.line, "missing action");
        // The kind is tested along with the value, because a quoted "define" has the same value
        // but is no keyword.
        if (keyword.kind == Token::Kind::Word && keyword.value == "define") {
            return parseDefine(keyword.line);
        }
        if (keyword.kind == Token::Kind::Word && keyword.value == "template") {
            return parseInclusion(keyword.line);
        }
        if (keyword.kind == Token::Kind::Word && keyword.value == "end") {
            return parseEnd(keyword.line);
        }
        const std::string shown =
            keyword.kind == Token::Kind::String ? quoted(keyword.value) : keyword.value;
        return fail(keyword.line, "unknown or unsupported action beginning with " + shown);
    }

    Error parseDefine(int line) {
        if (current_ != fileTemplate_) {
            return fail(line, "define inside define " + quoted(current_->name));
        }
        std::optional<std::string> name = expectName("define");
        if (!name) return fault_;
        if (Error e = expectClose("define")) return e;
        // On a duplicate name current_ becomes null; the fault returned next ends parse() before
        // anything uses it.
        current_ = add(*name, line);
        return current_ ? Error{} : fault_;
    }

    Error parseInclusion(int line) {
        std::optional<std::string> name = expectName("template");
        if (!name) return fault_;
        if (Error e = expectClose("template")) return e;
        // The name is not looked up here, so a template may be included before its definition has
        // been parsed.
        current_->nodes.push_back({Node::Kind::Inclusion, std::move(*name), line});
        return {};
    }

    Error parseEnd(int line) {
        // The closing braces are checked first, so a stray "{{ end x }}" is reported for the x,
        // not for the end.
        if (Error e = expectClose("end")) return e;
        if (current_ == fileTemplate_) return fail(line, "unexpected {{ end }}");
        current_->endLine = line;
        current_ = fileTemplate_;
        return {};
    }

    // Returns an empty optional only after fail() has set fault_, directly or through
    // unexpected(); callers rely on this and return fault_. For "{{ define page }}" the fault
    // reads: unexpected page in define action: want a quoted template name.
    std::optional<std::string> expectName(const char* action) {
        Token token = lexer_.next();
        if (token.kind == Token::Kind::Error) {
            fail(token.line, token.value);
            return std::nullopt;
        }
        if (token.kind != Token::Kind::String) {
            unexpected(token, std::string("in ") + action + " action: want a quoted template name");
            return std::nullopt;
        }
        if (token.value.empty()) {
            fail(token.line, std::string("empty template name in ") + action + " action");
            return std::nullopt;
        }
        return std::move(token.value);
    }

    Error expectClose(const char* action) {
        Token token = lexer_.next();
        if (token.kind == Token::Kind::Error) return fail(token.line, token.value);
        if (token.kind == Token::Kind::Close) return {};
        return unexpected(token, std::string("in ") + action + " action");
    }

    // Registers a new template, or fails if the name is taken.
    Template* add(const std::string& name, int line) {
        // One lookup both tests and reserves the name: a new entry holds a null pointer until it
        // is filled below, and an existing one is left untouched for the message.
        auto [it, inserted] = table_.try_emplace(name);
        if (!inserted) {
            fail(line, "multiple definition of template " + quoted(name) + " (first in " +
                           it->second->fileName + ":" + std::to_string(it->second->line) + ")");
            return nullptr;
        }
        it->second = std::make_unique<Template>();
        it->second->name = name;
        it->second->fileName = fileName_;
        it->second->line = line;
        // The table owns the template, which is a heap object of its own, so fileTemplate_ stays
        // valid while later blocks add entries.
        return it->second.get();
    }

    Error unexpected(const Token& token, const std::string& where) {
        switch (token.kind) {
            case Token::Kind::Error:
                return fail(token.line, token.value);
            case Token::Kind::Close:
                return fail(token.line, "unexpected }} " + where);
            case Token::Kind::String:
                return fail(token.line, "unexpected " + quoted(token.value) + " " + where);
            case Token::Kind::Word:
                return fail(token.line, "unexpected " + token.value + " " + where);
            // Inside an action the lexer yields only Word, String, Close or Error, all handled
            // above.
            default:
                return fail(token.line, "unexpected end of action " + where);
        }
    }

    Error fail(int line, const std::string& what) {
        fault_ = templateError(fileName_, line, what);
        return fault_;
    }

    // Held by reference, as is the table, and the lexer only views the text, so all three must
    // outlive the parser.
    const std::string& fileName_;
    Lexer lexer_;
    TemplateTable& table_;
    Template* fileTemplate_ = nullptr;
    // Equal to fileTemplate_ exactly when no define block is open; parseDefine(), parseEnd() and
    // the end of the text test this.
    Template* current_ = nullptr;
    Error fault_;
};

}  // namespace

Error parseFile(const std::string& fileName, std::string_view text, TemplateTable& table) {
    return FileParser(fileName, text, table).parse();
}

}  // namespace ruelle::tmpl
