// The website server: start-up, the route table and the handlers.
#pragma once

// Builds the server and serves on port 8080; never returns.
[[noreturn]] void Execute();
