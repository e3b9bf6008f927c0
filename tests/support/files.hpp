// Reading back what a program under test wrote into a file of the test's.
#pragma once

#include <string>

namespace wire {

// Every byte of the file open on `fd`, from its start, whatever the
// descriptor's own offset; empty for a negative `fd`.
std::string readWholeFile(int fd);

}  // namespace wire
