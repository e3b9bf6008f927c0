// The JSON reply: compact or indented by the query's "pretty" key, its
// content type, the query parsed once per request, and the replies that
// fail before anything is sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ruelle/tmpl/template_set.hpp"
#include "web_app_fixture.hpp"

namespace ruelle::web::testing {
namespace {

// Gives each test two routes to fail on. "/a-propos" exists for GET alone, so a POST to it is a
// 405. "/panne" returns an error before it has sent anything, so the reply has to be made from
// that error. A path that no test registers, such as "/inconnu", gives the 404.
class JsonReplyTest : public WebAppTest {
protected:
    JsonReplyTest() {
        route("GET", "/a-propos", [](RequestContext& c) { return c.text(200, "page"); });
        // The text "broken" must not reach the client: the cases below expect the body to carry
        // the standard "Internal Server Error" instead.
        route("GET", "/panne", [](RequestContext&) { return Error::fromText("broken"); });
    }
};

TEST_F(JsonReplyTest, ErrorBodiesCompactAndIndented) {
    struct Case {
        std::string method, target;
        int status;
        std::string body;
    };
    // Each refusal comes as a pair, without and with "pretty", so both layouts are pinned byte for
    // byte. Both end in a newline, which the sizes below count as well.
    const std::vector<Case> cases = {
        {"GET", "/inconnu", 404, "{\"message\":\"Not Found\"}\n"},
        {"GET", "/inconnu?pretty", 404, "{\n  \"message\": \"Not Found\"\n}\n"},
        {"POST", "/a-propos", 405, "{\"message\":\"Method Not Allowed\"}\n"},
        {"POST", "/a-propos?pretty", 405, "{\n  \"message\": \"Method Not Allowed\"\n}\n"},
        {"GET", "/panne", 500, "{\"message\":\"Internal Server Error\"}\n"},
        {"GET", "/panne?pretty", 500, "{\n  \"message\": \"Internal Server Error\"\n}\n"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.method + " " + t.target);
        const Reply r = serve(t.method, t.target);
        EXPECT_EQ(r.status, t.status);
        EXPECT_EQ(r.body, t.body);
        EXPECT_EQ(r.header("Content-Type"), kJson);
        // A count of one shows that the header was not added a second time on the error path;
        // comparing the value alone would not show a duplicate.
        EXPECT_EQ(r.count("Content-Type"), 1u);
    }
    // The sizes that clients see.
    EXPECT_EQ(serve("GET", "/inconnu?pretty").body.size(), 29u);
    // The compact body is 15 bytes around the message: 12 for {"message":" then 2 for "} and 1 for
    // the newline. With the 18 bytes of "Method Not Allowed" that makes 33. Indenting adds 5 more:
    // two line breaks, two spaces of indent and the space after the colon, hence 38.
    EXPECT_EQ(serve("POST", "/a-propos").body.size(), 33u);
    EXPECT_EQ(serve("POST", "/a-propos?pretty").body.size(), 38u);
    EXPECT_EQ(serve("GET", "/panne").body.size(), 36u);
    EXPECT_EQ(serve("GET", "/panne?pretty").body.size(), 41u);
}

TEST_F(JsonReplyTest, IndentedOnlyWhenSomeQueryKeyIsExactlyPretty) {
    struct Case {
        std::string query;
        bool indented;
    };
    // The key is compared after decoding and its value does not matter, so "pretty=false" still
    // indents. A "+" decodes to a space, which makes "p+retty" the key "p retty". In "pretty=%zz"
    // the value fails to decode and takes the whole piece with it, key included. A semicolon
    // spoils only the piece it stands in: "pretty&a;b" indents, "pretty;x" does not.
    const std::vector<Case> cases = {
        {"pretty", true},
        {"pretty=", true},
        {"pretty=false", true},
        {"pretty=1=2", true},
        {"a=1&pretty", true},
        {"&&pretty&&", true},
        {"pretty&a;b", true},
        {"%70retty", true},  // the key is decoded
        {"pr%65tty=x", true},
        {"x=%zz&pretty", true},  // only the piece that does not decode is dropped
        {"%zz&pretty", true},
        {"", false},
        {"PRETTY", false},
        {"Pretty", false},
        {"prettyx", false},
        {"xpretty", false},
        {"a;pretty", false},
        {"pretty;x", false},
        {"a=1;pretty", false},
        {"pretty=%zz", false},
        {"pretty%zz", false},
        {"p+retty", false},
        {"+pretty", false},
        {"pretty+", false},
        {"pretty%3D1", false},  // an escaped "=" belongs to the key
        {"=pretty", false},
        {"x=pretty", false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE("query \"" + t.query + "\"");
        // The empty query is sent as a bare "?" at the end of the target, which must act like no
        // query at all.
        const Reply r = serve("GET", "/inconnu?" + t.query);
        EXPECT_EQ(r.status, 404);
        // The size is enough to tell the layouts apart: "Not Found" gives 9 + 15 = 24 bytes
        // compact and 5 more when indented.
        EXPECT_EQ(r.body.size(), t.indented ? 29u : 24u) << r.body;
    }
}

struct Sample {
    std::string name;
    std::vector<int> list;
};

// Defines how a Sample is written when a handler passes one to c.json. The order of the calls is
// the order of the members in the expected bodies, and each begin call needs its matching end.
void toJson(json::Encoder& e, const Sample& s) {
    e.beginObject();
    e.key("name");
    e.string(s.name);
    e.key("list");
    e.beginArray();
    for (int n : s.list) e.number(n);
    e.endArray();
    // Written for every Sample, whatever its list holds, so that the indented form of an array
    // without elements is covered: it stays "[]" on one line.
    e.key("empty");
    e.beginArray();
    e.endArray();
    e.endObject();
}

TEST_F(JsonReplyTest, HandlerValueGoesOutInOneWriteWithItsStatus) {
    route("GET", "/valeur", [](RequestContext& c) {
        // The space after \xA9 matters, because a hex escape in C++ takes in every hex digit that
        // follows it. The two bytes are a UTF-8 "é" and go out unchanged, while "<" and ">" are
        // escaped.
        return c.json(201, Sample{"caf\xC3\xA9 <b>", {1, 2}});
    });
    const Reply compact = serve("GET", "/valeur");
    EXPECT_EQ(compact.statusLine, "HTTP/1.1 201 Created");
    EXPECT_EQ(compact.header("Content-Type"), kJson);
    EXPECT_EQ(compact.body,
              "{\"name\":\"caf\xC3\xA9 \\u003cb\\u003e\",\"list\":[1,2],\"empty\":[]}\n");

    const Reply indented = serve("GET", "/valeur?pretty");
    EXPECT_EQ(indented.body,
              "{\n"
              "  \"name\": \"caf\xC3\xA9 \\u003cb\\u003e\",\n"
              "  \"list\": [\n"
              "    1,\n"
              "    2\n"
              "  ],\n"
              "  \"empty\": []\n"
              "}\n");
}

TEST_F(JsonReplyTest, ContentTypeAlreadySetIsKept) {
    route("GET", "/probleme", [](RequestContext& c) {
        // Set before the error is returned, so the error reply finds a content type in place and
        // must neither replace it nor add its own.
        c.reply().headers().set("Content-Type", "application/problem+json");
        // Unlike the plain error of "/panne", this one brings its own status and message, and both
        // reach the client.
        return Error::own(std::make_shared<CodedError>(409, "conflit"));
    });
    const Reply r = serve("GET", "/probleme");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.header("Content-Type"), "application/problem+json");
    EXPECT_EQ(r.count("Content-Type"), 1u);
    EXPECT_EQ(r.body, "{\"message\":\"conflit\"}\n");
}

TEST_F(JsonReplyTest, QueryIsParsedOnceAndHeldForTheRequest) {
    // Once parsed, the query no longer follows the request's query text.
    route("GET", "/fige", [](RequestContext& c) {
        // This first call parses the query. If the later call parsed the emptied text again,
        // "pretty" would be gone and the handler would answer with plain text. The indented body
        // then shows that c.json relies on the same held query.
        const bool before = c.query().has("pretty");
        c.request().head.queryAsSent = {};
        const bool after = c.query().has("pretty");
        if (!before || !after) return c.text(200, "query parsed again");
        return c.json(200, Sample{"x", {}});
    });
    route("GET", "/tardif", [](RequestContext& c) {
        (void)c.query();
        // The reverse case: the query was parsed as "a=1", so "pretty" arrives too late and the
        // reply stays compact.
        c.request().head.queryAsSent = "pretty";
        return c.json(200, Sample{"x", {}});
    });
    EXPECT_EQ(serve("GET", "/fige?pretty").body,
              "{\n  \"name\": \"x\",\n  \"list\": [],\n  \"empty\": []\n}\n");
    EXPECT_EQ(serve("GET", "/tardif?a=1").body, "{\"name\":\"x\",\"list\":[],\"empty\":[]}\n");
}

TEST_F(JsonReplyTest, QueryOfOneRequestDoesNotReachTheNext) {
    route("GET", "/valeur",
          [](RequestContext& c) { return c.text(200, "a=" + std::string(c.query().get("a"))); });
    // The order matters: the request with a query goes first, so that a value left over from it
    // would show in the one without. A missing key reads as empty, hence "a=".
    EXPECT_EQ(serve("GET", "/valeur?a=1").body, "a=1");
    EXPECT_EQ(serve("GET", "/valeur").body, "a=");
    EXPECT_EQ(serve("GET", "/inconnu?pretty").body.size(), 29u);
    EXPECT_EQ(serve("GET", "/inconnu").body.size(), 24u);
}

// Writes its name as a paragraph, or part of one and then fails.
class TestRenderer final : public PageRenderer {
public:
    Error Render(tmpl::Writer& w, std::string_view name, const std::any*,
                 RequestContext&) override {
        // Fails only after part of the page has been written, so that the caller holds output it
        // must throw away.
        if (name == "casse") {
            if (Error e = w.write("<p>partial")) return e;
            return Error::fromText("template exploded");
        }
        return w.write("<p>" + std::string(name) + "</p>");
    }
};

TEST_F(JsonReplyTest, RenderWithoutRendererIsAnInternalError) {
    // Declared before the route because the handler fills it by reference while the request is
    // served. It lets the test compare what the handler was told with what the client gets.
    Error seen;
    route("GET", "/page", [&seen](RequestContext& c) {
        seen = c.render(200, "index", nullptr);
        return seen;
    });
    const Reply r = serve("GET", "/page");
    EXPECT_EQ(seen.text(), "renderer not registered");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, kInternalBody);
    // Searches the whole reply, headers included, for the internal reason.
    EXPECT_EQ(r.raw.find("renderer"), std::string::npos);
}

TEST_F(JsonReplyTest, FailedRenderSendsNothingBeforeTheInternalError) {
    app_.setRenderer(std::make_shared<TestRenderer>());
    route("GET", "/page/:name",
          [](RequestContext& c) { return c.render(200, c.param("name"), nullptr); });

    const Reply failed = serve("GET", "/page/casse");
    EXPECT_EQ(failed.statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(failed.body, kInternalBody);
    EXPECT_EQ(failed.header("Content-Type"), kJson);
    // Neither the half-written page nor the error's text may appear anywhere in the bytes sent.
    EXPECT_EQ(failed.raw.find("partial"), std::string::npos);
    EXPECT_EQ(failed.raw.find("exploded"), std::string::npos);

    // Each render starts from an empty page.
    const Reply page = serve("GET", "/page/accueil");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=UTF-8");
    // Output kept from the failed render would show here as "<p>partial<p>accueil</p>".
    EXPECT_EQ(page.body, "<p>accueil</p>");
    EXPECT_EQ(serve("GET", "/page/un").body, "<p>un</p>");
}

}  // namespace
}  // namespace ruelle::web::testing
