// The transport's reply writer: frames one reply into the connection's
// output buffer.
//
// The head goes out once the framing is known: a body of up to
// kReplyBufferBytes written before the handler returns gets a Content-Length;
// a longer one is sent in chunks over HTTP/1.1, and over HTTP/1.0 without a
// length, after which the connection closes. Every reply carries a Date
// header. A HEAD request's reply never carries body bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ruelle/base/error.hpp"
#include "ruelle/http/headers.hpp"
#include "ruelle/http/message.hpp"
#include "ruelle/log/line_sink.hpp"

namespace ruelle::http {

class ResponseWriter {
public:
    // `out` receives the bytes to send; `staging` is scratch memory reused
    // across replies.
    ResponseWriter(std::string& out, std::string& staging) : out_(out), staging_(staging) {}
    virtual ~ResponseWriter() = default;

    // Starts a reply to a request. `keepAlive`: whether the connection may
    // carry another request after this one, as far as the request goes.
    void begin(Version version, bool isHead, bool keepAlive);

    Headers& headers() { return headers_; }

    // Commits the status and the headers set so far; later calls are ignored.
    void writeHeader(int status);
    bool headerWritten() const { return headerWritten_; }
    int status() const { return status_; }

    // Appends body bytes (committing status 200 if nothing was committed).
    // They go into the connection's output, which takes every byte, so the
    // transport's writer never fails; the error is for a writer whose bytes
    // cannot all be delivered, which overrides this (the web layer's tests
    // use one to see how a failed write is answered).
    virtual Error write(std::string_view bytes);
    // The body bytes written since begin(), sent or not (a HEAD request's
    // reply, or a 204, sends none of them).
    std::uint64_t bytesWritten() const { return written_; }

    // Ends the reply: the head (if not yet out), the buffered body or the
    // last chunk.
    void finish();

    // After finish(): the connection must close after this reply.
    bool closeAfter() const { return !keepAlive_; }

    // Where the log lines written while serving the request go, so that
    // they wait with the request when the log's output has no room; none:
    // straight to the log.
    void setLineSink(log::LineSink* sink) { lineSink_ = sink; }
    log::LineSink* lineSink() const { return lineSink_; }

private:
    // The head, framed as the reply stands: chunks once streaming, else the
    // length of what was written.
    void appendHead();
    void startStreaming();
    void appendChunk(std::string_view bytes);

    std::string& out_;
    std::string& staging_;
    log::LineSink* lineSink_ = nullptr;
    Headers headers_;
    Version version_ = Version::Http11;
    bool isHead_ = false;
    bool keepAlive_ = true;
    bool headerWritten_ = false;
    bool streaming_ = false;
    int status_ = 200;
    std::uint64_t written_ = 0;
};

}  // namespace ruelle::http
