// The site content package: every file under css/, html/ and js/, compiled
// into the program at build time (the build's embed_files step). The name is
// public_ because "public" is a C++ keyword.
#pragma once

#include "ruelle/embed/file_set.hpp"

namespace public_ {

// Constant-initialised, so it exists before any code runs.
extern const ruelle::embed::FS embedFS;

}  // namespace public_
