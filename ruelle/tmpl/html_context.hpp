// Where a point of a template's literal text stands in the HTML document:
// a minimal scanner that is enough to tell whether an inclusion, or the end
// of a template, stands in plain text.
#pragma once

#include <string_view>

namespace ruelle::tmpl {

enum class HtmlContext { Text, Tag, DoubleQuotedValue, SingleQuotedValue, Comment };

// The context after `bytes`, read from `start`.
HtmlContext scanHtml(HtmlContext start, std::string_view bytes);

// "inside a tag", ...; for error texts.
std::string_view describe(HtmlContext context);

}  // namespace ruelle::tmpl
