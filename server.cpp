#include "server.hpp"

#include <cstdlib>

void Execute() { std::abort(); }
