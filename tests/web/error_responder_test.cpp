// The error responder: every error that a handler returns becomes a status
// and a JSON body, unless the reply was already committed; only a failure to
// write the error reply is logged.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "web_app_fixture.hpp"

namespace ruelle::web::testing {
namespace {

// An error kind that is neither a CodedError nor made from text. Its message stands for details
// that must stay on the server, and the test searches the raw reply for it.
class SecretError final : public ErrorBase {
public:
    std::string text() const override { return "disk quota of user marcel exceeded"; }
};

// Builds a CodedError, with another error inside it when `inner` is given. Calls can be nested to
// make chains, such as 400 around 409 around 410.
Error coded(int status, std::string message, Error inner = {}) {
    return Error::own(std::make_shared<CodedError>(status, std::move(message), std::move(inner)));
}

// GET and HEAD "/erreur" return whatever the test puts in `returned`.
class ErrorResponderTest : public WebAppTest {
protected:
    // The handler reads `returned` at the time of the request, not at registration. A test can
    // therefore change the answer between requests by assigning the member, without registering
    // the route again.
    ErrorResponderTest() {
        for (const char* m : {"GET", "HEAD"})
            route(m, "/erreur", [this](RequestContext&) { return returned; });
    }
    Error returned;
};

struct ErrorCase {
    std::string name;
    Error error;
    int status;
    std::string statusLine;
    std::string body;
};

TEST_F(ErrorResponderTest, AnswersEachErrorWithItsStatusAndMessage) {
    const std::vector<ErrorCase> cases = {
        {"shared not-found", notFoundError(), 404, "HTTP/1.1 404 Not Found",
         std::string(kNotFoundBody)},
        {"message defaults to the reason", Error::own(std::make_shared<CodedError>(403)), 403,
         "HTTP/1.1 403 Forbidden", "{\"message\":\"Forbidden\"}\n"},
        {"own message, escaped", coded(409, "a<b>&\"c\"\\"), 409, "HTTP/1.1 409 Conflict",
         "{\"message\":\"a\\u003cb\\u003e\\u0026\\\"c\\\"\\\\\"}\n"},
        {"coded inner wins", coded(400, "outer", coded(409, "inner")), 409, "HTTP/1.1 409 Conflict",
         "{\"message\":\"inner\"}\n"},
        {"only one level of inner", coded(400, "outer", coded(409, "inner", coded(410, "deep"))),
         409, "HTTP/1.1 409 Conflict", "{\"message\":\"inner\"}\n"},
        {"other inner ignored", coded(400, "outer", Error::fromText("cause")), 400,
         "HTTP/1.1 400 Bad Request", "{\"message\":\"outer\"}\n"},
        {"text error", Error::fromText("connection to 10.0.0.7 refused"), 500,
         "HTTP/1.1 500 Internal Server Error", std::string(kInternalBody)},
        {"other error kind", Error::own(std::make_shared<SecretError>()), 500,
         "HTTP/1.1 500 Internal Server Error", std::string(kInternalBody)},
        {"inner of another kind", coded(500, "Internal Server Error", Error::fromText("x")), 500,
         "HTTP/1.1 500 Internal Server Error", std::string(kInternalBody)},
    };
    for (const ErrorCase& t : cases) {
        SCOPED_TRACE(t.name);
        returned = t.error;

        const Reply r = serve("GET", "/erreur");
        EXPECT_EQ(r.statusLine, t.statusLine);
        EXPECT_EQ(r.body, t.body);
        EXPECT_EQ(r.header("Content-Type"), kJson);
        EXPECT_EQ(r.header("Content-Length"), std::to_string(t.body.size()));
        // The text of a CodedError may appear in the reply, so the search applies only to the
        // other kinds. It covers the raw reply, headers included, and not just the body.
        if (!t.error.as<CodedError>()) {
            EXPECT_EQ(r.raw.find(t.error.text()), std::string::npos) << "own text sent";
        }

        // HEAD gets the same status line as GET but neither a body nor a Content-Type.
        const Reply head = serve("HEAD", "/erreur");
        EXPECT_EQ(head.statusLine, t.statusLine);
        EXPECT_EQ(head.body, "");
        EXPECT_FALSE(head.has("Content-Type"));
    }
}

// The reply can be committed in two ways, by writing a body or by writeHeader alone. In both cases
// the returned error must change nothing: after the bare 202 the body stays empty and no JSON type
// is added.
TEST_F(ErrorResponderTest, DropsAnErrorThatComesAfterTheCommit) {
    route("GET", "/ecrit", [](RequestContext& c) {
        if (Error e = c.text(200, "ok")) return e;
        return coded(404, "too late");
    });
    route("GET", "/statut", [](RequestContext& c) {
        c.reply().writeHeader(202);
        return Error::fromText("too late");
    });

    const Reply written = serve("GET", "/ecrit");
    EXPECT_EQ(written.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(written.body, "ok");
    EXPECT_EQ(written.header("Content-Type"), "text/plain; charset=UTF-8");

    const Reply committed = serve("GET", "/statut");
    EXPECT_EQ(committed.statusLine, "HTTP/1.1 202 Accepted");
    EXPECT_EQ(committed.body, "");
    EXPECT_FALSE(committed.has("Content-Type"));
}

TEST_F(ErrorResponderTest, DropsTheFailedWriteOfAHandlersOwnReply) {
    // The write error comes back after the status was committed: not logged.
    Error seen;
    // Keeps a copy of the error that the handler returns, because the check below needs to know
    // that the write really failed.
    route("GET", "/ecrit", [&seen](RequestContext& c) {
        seen = c.text(200, "ok");
        return seen;
    });
    serve("GET", "/ecrit", {.failingWrites = true});
    EXPECT_TRUE(seen) << "a write that cannot be delivered fails";
}

// The one line form of the server log, at level ERROR, without colour (the
// log goes to a pipe).
const std::regex& errorLine() {
    // The time may have a fraction of one to nine digits that does not end in zero: ".25" matches,
    // ".250" does not. The message may hold neither quotes nor backslashes, so text that needed
    // escaping would not match. The pattern ends with the newline of the line.
    static const std::regex line(
        R"re(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d)",)re"
        R"re("level":"ERROR","prefix":"ruelle","file":"[a-z_]+\.cpp","line":"[1-9]\d*",)re"
        R"re("message":"([^"\\]+)"\}\n)re");
    return line;
}

TEST_F(ErrorResponderTest, LogsOnceWhenTheErrorReplyCannotBeWritten) {
    const std::vector<Error> errors = {notFoundError(), coded(409, "conflit"),
                                       Error::fromText("secret of the handler")};
    for (const Error& error : errors) {
        SCOPED_TRACE(error.text());
        returned = error;
        serve("GET", "/erreur", {.failingWrites = true});
        // The log is taken after each request, so every error is judged by its own output. The
        // match must cover the whole string, so an empty log or a second line fails.
        const std::string log = takeLog();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(log, m, errorLine())) << log;
        // "secret" and "conflit" come from the errors that the handler returned. Their absence
        // shows that the logged message is about the failed write and does not carry the handler's
        // own text.
        EXPECT_EQ(log.find("secret"), std::string::npos);
        EXPECT_EQ(log.find("conflit"), std::string::npos) << "the write error is logged";
    }
    // A HEAD request's error reply writes no body, so it cannot fail.
    returned = notFoundError();
    serve("HEAD", "/erreur", {.failingWrites = true});
    EXPECT_EQ(takeLog(), "");
}

}  // namespace
}  // namespace ruelle::web::testing
