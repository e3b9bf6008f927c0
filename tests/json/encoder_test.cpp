/*
 * Checks the exact text that a JSON encoder appends to a string as a caller opens containers,
 * names members and writes values. The same calls are run in a compact and an indented form, so
 * the two layouts can be compared for equal content. The caller supplies structure and values
 * alone; commas, colons, line breaks and escapes come from the encoder, and finish() ends the text
 * with a newline. Further cases cover appending to existing text, closing what was not opened and
 * the limit on nesting.
 */
#include "ruelle/json/encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

namespace {

using ruelle::json::Encoder;

// Runs `write` on an encoder of the given form and returns the finished text.
std::string encode(bool indent, const std::function<void(Encoder&)>& write) {
    // The encoder writes into this string, so it is declared first and read only after finish()
    // has added the closing newline.
    std::string out;
    Encoder encoder(out, indent);
    write(encoder);
    encoder.finish();
    return out;
}

// Kept apart from the tests so that both forms are produced by the same calls.
void errorBody(Encoder& e) {
    e.beginObject();
    e.key("message");
    e.string("Not Found");
    e.endObject();
}

TEST(JsonEncoder, ErrorBodyInBothForms) {
    const std::string compact = encode(false, errorBody);
    EXPECT_EQ(compact, "{\"message\":\"Not Found\"}\n");
    // The object takes 23 bytes and the newline one more. The indented form below adds five: two
    // line breaks, two blanks of indentation and the blank after the colon, which makes 29.
    EXPECT_EQ(compact.size(), 24u);

    const std::string indented = encode(true, errorBody);
    EXPECT_EQ(indented, "{\n  \"message\": \"Not Found\"\n}\n");
    EXPECT_EQ(indented.size(), 29u);
}

// One route as it is listed. The fields point to literals in this file and own nothing.
struct Record {
    const char* method;
    const char* path;
    const char* name;
};

// The loop writes no separators; the encoder puts a comma between objects and between members by
// itself. The span lets tables of different lengths share this function.
void records(Encoder& e, std::span<const Record> list) {
    e.beginArray();
    for (const Record& r : list) {
        e.beginObject();
        e.key("method");
        e.string(r.method);
        e.key("path");
        e.string(r.path);
        e.key("name");
        e.string(r.name);
        e.endObject();
    }
    e.endArray();
}

const Record kTwoRecords[] = {
    {"GET", "/", "main.handleIndex"},
    {"GET", "/v1", "main.handleV1"},
};

TEST(JsonEncoder, ArrayOfObjectsCompact) {
    EXPECT_EQ(encode(false, [](Encoder& e) { records(e, kTwoRecords); }),
              "[{\"method\":\"GET\",\"path\":\"/\",\"name\":\"main.handleIndex\"},"
              "{\"method\":\"GET\",\"path\":\"/v1\",\"name\":\"main.handleV1\"}]\n");
}

TEST(JsonEncoder, ArrayOfObjectsIndented) {
    EXPECT_EQ(encode(true, [](Encoder& e) { records(e, kTwoRecords); }),
              "[\n"
              "  {\n"
              "    \"method\": \"GET\",\n"
              "    \"path\": \"/\",\n"
              "    \"name\": \"main.handleIndex\"\n"
              "  },\n"
              "  {\n"
              "    \"method\": \"GET\",\n"
              "    \"path\": \"/v1\",\n"
              "    \"name\": \"main.handleV1\"\n"
              "  }\n"
              "]\n");
}

// The site's route listing: its two forms have known sizes.
TEST(JsonEncoder, RouteListingSizes) {
    // Eleven records. The sizes expected below depend on every path and name here, so an edit to
    // the table needs both totals worked out again.
    const Record listing[] = {
        {"GET", "/", "main.handleIndex"},
        {"GET", "/a-propos", "main.handleAPropos"},
        {"GET", "/actualite", "main.handleActualite"},
        {"GET", "/actualite/:article", "main.handleActualiteArticle"},
        {"GET", "/documentation", "main.handleDocumentation"},
        {"GET", "/formulaires", "main.handleFormulaires"},
        {"GET", "/static/general.css", "main.handleStaticCSSGeneral"},
        {"GET", "/static/index.css", "main.handleStaticCSSIndex"},
        {"GET", "/v1", "main.handleV1"},
        {"GET", "/vie-etudiante", "main.handleVieEtudiante"},
        {"GET", "/vie-etudiante/:organisme", "main.handleVieEtudianteOrganisme"},
    };
    auto write = [&](Encoder& e) { records(e, listing); };

    const std::string compact = encode(false, write);
    EXPECT_EQ(compact.size(), 799u);
    // The one newline is the one that finish() writes; the compact form has none inside.
    EXPECT_EQ(std::count(compact.begin(), compact.end(), '\n'), 1);

    const std::string indented = encode(true, write);
    // The indented form is 265 bytes longer: 24 for each of the 11 records (5 line breaks, 16
    // blanks of indentation, 3 blanks after colons) and one line break after the opening bracket.
    EXPECT_EQ(indented.size(), 1064u);
    // Each record takes 5 lines, and the two brackets take one each: 11 * 5 + 2 = 57.
    EXPECT_EQ(std::count(indented.begin(), indented.end(), '\n'), 57);
}

// One sequence of calls with the text expected in either form.
struct EmptyCase {
    // This also becomes the suffix of the test's name, so it has to be unique among the rows and
    // made of letters, digits or underscores.
    const char* name;
    // std::function gives the different lambdas one common type, which the parameter table needs.
    std::function<void(Encoder&)> write;
    const char* compact;
    const char* indented;
};

class JsonEmptyContainers : public testing::TestWithParam<EmptyCase> {};

// An empty container closes right behind its opening bracket, so the indented form may break the
// line there only once a first element or key follows.
TEST_P(JsonEmptyContainers, StayOnOneLine) {
    const EmptyCase& c = GetParam();
    EXPECT_EQ(encode(false, c.write), c.compact);
    EXPECT_EQ(encode(true, c.write), c.indented);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonEmptyContainers,
                         testing::Values(EmptyCase{"TopLevelArray",
                                                   [](Encoder& e) {
                                                       e.beginArray();
                                                       e.endArray();
                                                   },
                                                   "[]\n", "[]\n"},
                                         EmptyCase{"TopLevelObject",
                                                   [](Encoder& e) {
                                                       e.beginObject();
                                                       e.endObject();
                                                   },
                                                   "{}\n", "{}\n"},
                                         EmptyCase{"AsMembers",
                                                   [](Encoder& e) {
                                                       e.beginObject();
                                                       e.key("a");
                                                       e.beginArray();
                                                       e.endArray();
                                                       // A member whose value was an empty array still
                                                       // counts: the next key needs its comma and, when
                                                       // indented, its own line.
                                                       e.key("o");
                                                       e.beginObject();
                                                       e.endObject();
                                                       e.endObject();
                                                   },
                                                   "{\"a\":[],\"o\":{}}\n",
                                                   "{\n  \"a\": [],\n  \"o\": {}\n}\n"},
                                         EmptyCase{"AsElements",
                                                   [](Encoder& e) {
                                                       e.beginArray();
                                                       e.beginArray();
                                                       e.endArray();
                                                       // The empty object comes second, so the comma must
                                                       // appear although the element before it had no
                                                       // content.
                                                       e.beginObject();
                                                       e.endObject();
                                                       e.endArray();
                                                   },
                                                   "[[],{}]\n", "[\n  [],\n  {}\n]\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each open container adds two blanks. The key "k" lies inside an object, an array, an array and
// the outer object, so its line starts with 8.
TEST(JsonEncoder, DeepNestingIndentsEachLevel) {
    auto write = [](Encoder& e) {
        e.beginObject();
        e.key("rows");
        e.beginArray();
        e.beginArray();
        e.number(1);
        e.beginObject();
        e.key("k");
        e.null();
        e.endObject();
        e.endArray();
        e.endArray();
        // With both arrays closed, the indentation must be back at one level, and the comma must
        // depend on the outer object's members, not on what was last written inside the arrays.
        e.key("ok");
        e.boolean(true);
        e.endObject();
    };
    EXPECT_EQ(encode(false, write), "{\"rows\":[[1,{\"k\":null}]],\"ok\":true}\n");
    EXPECT_EQ(encode(true, write),
              "{\n"
              "  \"rows\": [\n"
              "    [\n"
              "      1,\n"
              "      {\n"
              "        \"k\": null\n"
              "      }\n"
              "    ]\n"
              "  ],\n"
              "  \"ok\": true\n"
              "}\n");
}

TEST(JsonEncoder, Scalars) {
    auto write = [](Encoder& e) {
        e.beginArray();
        e.number(0);
        e.number(-42);
        // The two ends of the 64-bit range. The lowest value has no positive counterpart of the
        // same type, so a number writer that simply negates its argument would overflow on it.
        e.number(std::numeric_limits<std::int64_t>::max());
        e.number(std::numeric_limits<std::int64_t>::min());
        e.boolean(true);
        e.boolean(false);
        e.null();
        e.endArray();
    };
    EXPECT_EQ(encode(false, write),
              "[0,-42,9223372036854775807,-9223372036854775808,true,false,null]\n");
    EXPECT_EQ(encode(true, write),
              "[\n  0,\n  -42,\n  9223372036854775807,\n  -9223372036854775808,\n"
              "  true,\n  false,\n  null\n]\n");
}

// A value needs no container around it. Angle brackets in strings are written as escapes, so "<b>"
// does not appear literally in the output.
TEST(JsonEncoder, TopLevelScalar) {
    EXPECT_EQ(encode(true, [](Encoder& e) { e.number(7); }), "7\n");
    EXPECT_EQ(encode(false, [](Encoder& e) { e.string("<b>"); }), "\"\\u003cb\\u003e\"\n");
}

TEST(JsonEncoder, KeysAreEscapedLikeStrings) {
    auto write = [](Encoder& e) {
        e.beginObject();
        e.key("a\"<");
        e.number(1);
        e.endObject();
    };
    EXPECT_EQ(encode(false, write), "{\"a\\\"\\u003c\":1}\n");
}

// The encoder adds to the string it is given and does not clear it, and the text already there
// must not bring a separator before the first value.
TEST(JsonEncoder, AppendsAfterExistingText) {
    std::string out = "prefix:";
    Encoder encoder(out, false);
    encoder.beginArray();
    encoder.number(1);
    encoder.endArray();
    encoder.finish();
    EXPECT_EQ(out, "prefix:[1]\n");
}

TEST(JsonEncoder, CloseWithoutOpenIsAProgrammingError) {
    std::string out;
    Encoder encoder(out, false);
    // With no container open there is nothing to end, so the call must throw instead of writing a
    // stray bracket.
    EXPECT_THROW(encoder.endArray(), std::logic_error);
}

TEST(JsonEncoder, NestsSixtyFourLevelsAndRefusesDeeper) {
    std::string out;
    Encoder encoder(out, false);
    // Level 64 is the last one allowed, so this loop must pass without an exception and the next
    // beginArray() must throw.
    for (int i = 0; i < 64; ++i) encoder.beginArray();
    EXPECT_THROW(encoder.beginArray(), std::logic_error);
    // The refused call must have left the depth and the output as they were: exactly 64 closes
    // succeed, and the final text holds 64 opening brackets, not 65.
    for (int i = 0; i < 64; ++i) encoder.endArray();
    encoder.finish();
    EXPECT_EQ(out, std::string(64, '[') + std::string(64, ']') + "\n");
}

}  // namespace
