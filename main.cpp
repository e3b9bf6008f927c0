/*
 * Runs Execute() and exits with status 0 if it returns.
 */
#include "server.hpp"

int main() { Execute(); }
