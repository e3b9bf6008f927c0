// An error that carries an HTTP status and a message (the status's standard
// text by default), and optionally an inner error.
#pragma once

#include <string>

#include "ruelle/base/error.hpp"

namespace ruelle::web {

class CodedError final : public ErrorBase {
public:
    explicit CodedError(int status);
    CodedError(int status, std::string message, Error inner = {});

    int status() const { return status_; }
    const std::string& message() const { return message_; }
    const Error& inner() const { return inner_; }

    std::string text() const override;

private:
    int status_;
    std::string message_;
    Error inner_;
};

// The two refusals of route lookup, made once and shared by every request.
const Error& notFoundError();
const Error& methodNotAllowedError();

}  // namespace ruelle::web
