// The system's text for an errno value, with a lower-case first letter so
// that it reads well after a colon: "listen tcp :8080: bind: address already
// in use".
#pragma once

#include <string>

namespace ruelle {

std::string errorText(int code);

}  // namespace ruelle
