/*
 * Formats status errors for logs and callers, and keeps two route refusals as function-local
 * statics, built at first use.
 */
#include "ruelle/web/coded_error.hpp"

#include "ruelle/http/status.hpp"

namespace ruelle::web {

CodedError::CodedError(int status)
    : status_(status), message_(std::string(http::statusText(status))) {}

CodedError::CodedError(int status, std::string message, Error inner)
    : status_(status), message_(std::move(message)), inner_(std::move(inner)) {}

// For example "code=404, message=Not Found"; an inner error adds ", internal=" and its own text.
std::string CodedError::text() const {
    std::string t = "code=" + std::to_string(status_) + ", message=" + message_;
    if (inner_) t += ", internal=" + inner_.text();
    return t;
}

const Error& notFoundError() {
    static const CodedError error(404, "Not Found");
    // Declared after the error it refers to, so it is destroyed first.
    static const Error shared = Error::borrow(error);
    return shared;
}

const Error& methodNotAllowedError() {
    static const CodedError error(405, "Method Not Allowed");
    static const Error shared = Error::borrow(error);
    return shared;
}

}  // namespace ruelle::web
