// The real server, started once for all the tests of a program and stopped
// when the program ends; a test that needs a fresh process can stop it, and
// the next test that needs it starts it again. Every test of the fixture
// checks afterwards that the server is still up and that its standard error
// is empty: the server writes nothing there while serving, so anything there
// is a fault, sanitizer reports included.
#pragma once

#include <gtest/gtest.h>

#include "harness.hpp"

namespace site {

// The shared server, started when it is not running; null when it could
// not be started (the failure is recorded).
ChildProcess* sharedServer();

// Stops the shared server, if running, so that the port is free; records a
// failure when it did not end by SIGTERM or left a sanitizer report.
void stopSharedServer();

// Starts a fresh server of the real binary for one test; the caller stops it
// with `stopServer`.
ChildProcess startFreshServer();
void stopServer(ChildProcess& server);

class SiteTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ChildProcess* server_ = nullptr;
};

// Exactly one Allow header with "OPTIONS, GET".
testing::AssertionResult allowsGetOnly(const Reply& r);

}  // namespace site
