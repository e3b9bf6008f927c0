// How a server that cannot serve ends: the banner, then one fatal line, no
// started line, nothing on standard error, exit status 1.
#pragma once

#include <gtest/gtest.h>

#include <regex>

#include "child_process.hpp"

namespace site {

// Waits for the child to end, then checks that it ended so, the fatal
// line's message matching `message` whole.
testing::AssertionResult endedWithFatalLine(ChildProcess& child, const std::regex& message);

// The system's text for an errno value as the server writes it: "too many
// open files".
std::string systemText(int code);

}  // namespace site
