// A WebApp whose output goes to a pipe, for tests that serve requests to it
// directly. No request is expected to write a log line: a test that expects
// one takes it with takeLog(), and whatever is left fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "exchange.hpp"
#include "ruelle/web/web_app.hpp"

namespace ruelle::web::testing {

class WebAppTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(log_.drain(), "") << "a request wrote a log line"; }

    std::string takeLog() { return log_.drain(); }

    Reply serve(std::string_view method, std::string_view target, ServeOptions options = {}) {
        return testing::serve(app_, method, target, options);
    }

    // Registers `handler` under a fixed name; the name plays no part here.
    void route(std::string_view method, std::string_view path, RouteHandler handler) {
        app_.add(method, path, std::move(handler), "test.handler");
    }

    LogPipe log_;
    WebApp app_{log_.writeEnd()};
};

inline constexpr std::string_view kJson = "application/json; charset=UTF-8";
inline constexpr std::string_view kNotFoundBody = "{\"message\":\"Not Found\"}\n";
inline constexpr std::string_view kMethodNotAllowedBody = "{\"message\":\"Method Not Allowed\"}\n";
inline constexpr std::string_view kInternalBody = "{\"message\":\"Internal Server Error\"}\n";

}  // namespace ruelle::web::testing
