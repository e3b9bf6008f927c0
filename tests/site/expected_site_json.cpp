// Writes the expected site (expected_site.hpp) as JSON to the file its one
// argument names, so that the browser test (tests/browser) reads the same
// facts as the C++ tests. The build runs it whenever the table changes.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "expected_site.hpp"

namespace {

using namespace site;

// Builds a JSON string literal, quotes included. Bytes from 0x20 up pass through unchanged, so the
// accented UTF-8 text of the table stays UTF-8 in the output.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, the bytes of "É" (0xC3 0x89) are negative and would pass the
        // control-character test below; as unsigned they do not.
        auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// `"name": "value"`
std::string field(std::string_view name, std::string_view value) {
    return quoted(name) + ": " + quoted(value);
}

std::string siteJson() {
    std::string out = "{\n  " + field("home", kHomePath) + ",\n  \"pages\": [";
    bool first = true;
    for (const Page& p : kPages) {
        // The comma goes before each element but the first, since JSON allows none after the last.
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {" + field("path", p.path) + ", " + field("link", p.link) + ", " +
               field("title", p.title) + ", " + field("heading", p.heading) +
               ", \"stylesheets\": [" + quoted(kGeneralStylesheet) +
               (p.ownStylesheet.empty() ? "" : ", " + quoted(p.ownStylesheet)) + "]}";
    }
    out += "\n  ],\n  \"placeholders\": [";
    first = true;
    for (const Placeholder& p : kPlaceholders) {
        out += first ? "\n" : ",\n";
        first = false;
        // An empty value leaves the path up to its colon: "/actualite/:article" gives the prefix
        // "/actualite/".
        out += "    {" + field("path", p.path) + ", " + field("prefix", placeholderTarget(p, "")) +
               ", " + field("text", p.text) + "}";
    }
    out += "\n  ],\n  \"stylesheets\": [";
    first = true;
    for (const Stylesheet& s : kStylesheets) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {" + field("path", s.path) + ", " + field("body", s.body) + "}";
    }
    out += "\n  ],\n  " + field("listing", kListingPath) + ",\n  \"routes\": [";
    first = true;
    for (const Route& r : routes()) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {" + field("method", "GET") + ", " + field("path", r.path) + ", " +
               field("name", r.handler) + "}";
    }
    return out + "\n  ]\n}\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.json>\n", argv[0]);
        return 2;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << siteJson();
    // Closing flushes what is still buffered, so the test below also catches a write that fails
    // only then. A failed open shows there too, because the stream keeps its error state.
    file.close();
    if (!file) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
