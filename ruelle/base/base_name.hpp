// The base name of a "/"-separated path: what follows its last "/", the
// whole path when it has none ("src/server.cpp" gives "server.cpp").
// Log lines name their source file by it, templates their file, and the
// file set its directory entries.
#pragma once

#include <string_view>

namespace ruelle {

inline std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace ruelle
