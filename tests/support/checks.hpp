// Checks of replies that tests of several components share.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/reply.hpp"

namespace wire {

// A short, readable form of some bytes for a failure message, from byte
// `from` on.
std::string shown(std::string_view bytes, std::size_t from = 0);

// A whole reply with this status, body and content type; `contentType`
// empty: no Content-Type at all. A body that differs is shown around the
// first byte that differs.
testing::AssertionResult replyIs(const Reply& r, int status, std::string_view body,
                                 std::string_view contentType);

// A date in the form of RFC 7231's IMF-fixdate, and the time of now, give
// or take half a minute.
testing::AssertionResult isCurrentDate(std::string_view value);

// A header's value as a table of cases writes it, "" standing for none.
std::optional<std::string> noneIfEmpty(std::string_view value);

// A reply that went through the HTTP layer: exactly one Date header.
void expectOneDate(const Reply& reply);

// A word that the malformed requests of the tests carry in their offending
// part: the transport's own replies must never echo it.
inline constexpr std::string_view kProbe = "xyzzy";

// The transport's own refusal: plain text, "Connection: close", no Date, a
// body "<status> <reason phrase>: <short reason>" with a fixed reason that
// holds nothing of the request.
void expectRefusal(const Reply& reply, int status);

}  // namespace wire
