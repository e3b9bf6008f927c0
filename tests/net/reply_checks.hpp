// Checks shared by the transport tests.
#pragma once

#include <string_view>

#include "raw_client.hpp"

namespace ruelle::net::testing {

// A word that the malformed requests carry in their offending part: the
// transport's own replies must never echo it.
inline constexpr std::string_view kProbe = "xyzzy";

// The transport's own refusal: plain text, "Connection: close", no Date, a
// body "<status> <reason phrase>: <short reason>" with a fixed reason that
// holds nothing of the request.
void expectRefusal(const Reply& reply, int status);

// The connection still carries requests: GET /small gets its reply.
void expectStillUsable(RawClient& client);

// A reply that went through the HTTP layer: exactly one Date header.
void expectOneDate(const Reply& reply);

}  // namespace ruelle::net::testing
