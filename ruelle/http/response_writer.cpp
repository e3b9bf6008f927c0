#include "ruelle/http/response_writer.hpp"

#include <charconv>

#include "ruelle/http/connection_header.hpp"
#include "ruelle/http/date_cache.hpp"
#include "ruelle/http/limits.hpp"
#include "ruelle/http/status.hpp"

namespace ruelle::http {
namespace {

void appendNumber(std::string& out, std::uint64_t n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

void appendHex(std::string& out, std::uint64_t n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n, 16).ptr;
    out.append(digits, end);
}

}  // namespace

void ResponseWriter::begin(Version version, bool isHead, bool keepAlive) {
    headers_.clear();
    staging_.clear();
    version_ = version;
    isHead_ = isHead;
    keepAlive_ = keepAlive;
    headerWritten_ = streaming_ = false;
    written_ = 0;
    status_ = 200;
}

void ResponseWriter::writeHeader(int status) {
    if (headerWritten_) return;
    headerWritten_ = true;
    status_ = status;
}

Error ResponseWriter::write(std::string_view bytes) {
    writeHeader(status_);
    // Counted for a HEAD request too, so that its length is the one a GET
    // would have had.
    written_ += bytes.size();
    if (statusHasNoBody(status_) || isHead_) return {};
    if (streaming_) {
        appendChunk(bytes);
    } else if (staging_.size() + bytes.size() <= kReplyBufferBytes) {
        staging_.append(bytes);
    } else {
        startStreaming();
        appendChunk(bytes);
    }
    return {};
}

void ResponseWriter::startStreaming() {
    streaming_ = true;
    // Without chunks, only the end of the connection can end the body.
    if (version_ == Version::Http10) keepAlive_ = false;
    appendHead();
    if (!staging_.empty()) {
        appendChunk(staging_);
        staging_.clear();
    }
}

void ResponseWriter::appendChunk(std::string_view bytes) {
    if (bytes.empty()) return;
    if (version_ == Version::Http10) {
        out_.append(bytes);
        return;
    }
    appendHex(out_, bytes.size());
    out_.append("\r\n");
    out_.append(bytes);
    out_.append("\r\n");
}

void ResponseWriter::appendHead() {
    out_.append("HTTP/1.1 ");
    appendNumber(out_, static_cast<std::uint64_t>(status_));
    out_.push_back(' ');
    out_.append(statusText(status_));
    out_.append("\r\n");
    // The framing is the transport's alone: a handler's own framing headers
    // would contradict it.
    headers_.remove("Content-Length");
    headers_.remove("Transfer-Encoding");
    headers_.remove("Connection");
    headers_.appendTo(out_);
    if (!headers_.has("Date")) {
        out_.append("Date: ");
        out_.append(currentHttpDate());
        out_.append("\r\n");
    }
    if (streaming_) {
        if (version_ == Version::Http11) out_.append("Transfer-Encoding: chunked\r\n");
    } else if (!statusHasNoBody(status_) && (!isHead_ || written_ > 0)) {
        // A HEAD reply announces the length that a GET's would have had
        // (none when nothing was written: it has no body to measure).
        out_.append("Content-Length: ");
        appendNumber(out_, written_);
        out_.append("\r\n");
    }
    appendConnectionHeader(out_, version_, keepAlive_);
    out_.append("\r\n");
}

void ResponseWriter::finish() {
    writeHeader(status_);
    if (streaming_) {
        if (version_ == Version::Http11) out_.append("0\r\n\r\n");
        return;
    }
    appendHead();
    if (!isHead_) out_.append(staging_);
    staging_.clear();
}

}  // namespace ruelle::http
