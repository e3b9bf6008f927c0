// A "<" opens a tag only when a letter, "/", "!" or "?" follows it, so a
// lone "<" in prose stays text; "<!--" opens a comment, which "-->" closes.
// Inside a tag only quotes and ">" matter.
#include "ruelle/tmpl/html_context.hpp"

namespace ruelle::tmpl {
namespace {

// Tracks a position through markup as a five-state machine that looks at a byte and, where needed,
// those after it. The caller owns the state: feeding the context one call returns into the next
// continues the scan over a text cut into pieces, and the last result turns into words for an
// error message.
bool opensTag(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!' || c == '?';
}

}  // namespace

HtmlContext scanHtml(HtmlContext context, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const std::string_view rest = bytes.substr(i);
        switch (context) {
            case HtmlContext::Text:
                // Tested before the tag rule because "!" opens a tag too: otherwise "<!-- a > b
                // -->" would enter Tag and be back in Text at its first ">".
                if (rest.starts_with("<!--")) {
                    context = HtmlContext::Comment;
                    // With the loop's own increment this passes all four characters, so the dashes
                    // of "<!-->" cannot also begin a "-->" and the comment stays open.
                    i += 3;
                } else if (c == '<' && i + 1 < bytes.size() && opensTag(bytes[i + 1])) {
                    context = HtmlContext::Tag;
                }
                break;
            case HtmlContext::Tag:
                if (c == '"') context = HtmlContext::DoubleQuotedValue;
                if (c == '\'') context = HtmlContext::SingleQuotedValue;
                if (c == '>') context = HtmlContext::Text;
                break;
            case HtmlContext::DoubleQuotedValue:
                if (c == '"') context = HtmlContext::Tag;
                break;
            case HtmlContext::SingleQuotedValue:
                if (c == '\'') context = HtmlContext::Tag;
                break;
            case HtmlContext::Comment:
                if (rest.starts_with("-->")) {
                    context = HtmlContext::Text;
                    i += 2;
                }
                break;
        }
    }
    return context;
}

std::string_view describe(HtmlContext context) {
    switch (context) {
        case HtmlContext::Text:
            return "in text";
        case HtmlContext::Tag:
            return "inside a tag";
        case HtmlContext::DoubleQuotedValue:
        case HtmlContext::SingleQuotedValue:
            return "inside a quoted attribute value";
        case HtmlContext::Comment:
            return "inside a comment";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "in an unknown context";
}

}  // namespace ruelle::tmpl
