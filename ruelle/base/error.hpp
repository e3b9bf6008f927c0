// An error value: either nothing (success) or something with a text.
//
// Errors travel as values on the request path. An `Error` is cheap to copy
// and move; shared errors that live for the whole process (the router's 404
// and 405) are borrowed without any allocation.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace ruelle {

class ErrorBase {
public:
    virtual ~ErrorBase() = default;
    virtual std::string text() const = 0;
};

class Error {
public:
    Error() = default;

    // An error whose whole content is its text.
    static Error fromText(std::string text);

    // Wraps an error object that outlives every use of the returned value
    // (a static); no allocation.
    static Error borrow(const ErrorBase& error) {
        return Error(std::shared_ptr<const ErrorBase>(std::shared_ptr<const ErrorBase>{}, &error));
    }

    static Error own(std::shared_ptr<const ErrorBase> error) { return Error(std::move(error)); }

    explicit operator bool() const { return ptr_ != nullptr; }
    bool isNone() const { return ptr_ == nullptr; }
    std::string text() const { return ptr_ ? ptr_->text() : std::string(); }
    const ErrorBase* get() const { return ptr_.get(); }

    template <class T>
    const T* as() const {
        return dynamic_cast<const T*>(ptr_.get());
    }

private:
    explicit Error(std::shared_ptr<const ErrorBase> p) : ptr_(std::move(p)) {}
    std::shared_ptr<const ErrorBase> ptr_;
};

class TextError final : public ErrorBase {
public:
    explicit TextError(std::string text) : text_(std::move(text)) {}
    std::string text() const override { return text_; }

private:
    std::string text_;
};

inline Error Error::fromText(std::string text) {
    return Error(std::make_shared<const TextError>(std::move(text)));
}

// A value or an error, for the few operations that produce something.
template <class T>
struct Result {
    T value{};
    Error error;

    bool ok() const { return error.isNone(); }
};

}  // namespace ruelle
