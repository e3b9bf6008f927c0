// Who the HTTP layer says it is: its short name tag, which begins every
// transport log line and is the server log's "prefix", and the version and
// web address that the start-up banner shows.
#pragma once

#include <string_view>

namespace ruelle::web {

inline constexpr std::string_view kName = "ruelle";
inline constexpr std::string_view kVersion = "v0.1.0";
inline constexpr std::string_view kWebAddress = "https://ruelle.example";

}  // namespace ruelle::web
