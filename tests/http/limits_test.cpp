// The figures that the server promises to its clients, written out once:
// every other test takes its sizes from the names in limits.hpp, so only
// this one fails when a promised figure changes by mistake.
#include "ruelle/http/limits.hpp"

#include <gtest/gtest.h>

namespace ruelle::http {
namespace {

TEST(Limits, TheFiguresTheServerPromises) {
    EXPECT_EQ(kMaxHeadBytes, 1'052'672u) << "a head of 1 MiB + 4 KiB";
    EXPECT_EQ(kMaxBodyBytes, 262'144u) << "a body of 256 KiB is read";
    EXPECT_EQ(kReplyBufferBytes, 2'048u) << "a Content-Length for bodies of up to 2,048 bytes";
}

}  // namespace
}  // namespace ruelle::http
