#include "ruelle/http/request_loop.hpp"

#include <exception>

#include "ruelle/base/buffer_memory.hpp"
#include "ruelle/http/transport_reply.hpp"

namespace ruelle::http {
namespace {

// Whether the request lets the connection carry another one after it (the
// handler's reply may still end it).
bool mayKeepAlive(const RequestHead& head) {
    return !head.connectionClose && !head.bodyNotRead &&
           (head.version == Version::Http11 || head.connectionKeepAlive);
}

constexpr std::string_view kSemicolonWarning =
    "http: a request's query holds \";\", which does not separate query parameters "
    "here; the pieces that hold it are ignored";

}  // namespace

void ConnectionInput::release() { releaseBuffer(pending_); }

Batch RequestLoop::feed(ConnectionInput& input, std::string_view received) {
    out_.clear();
    // The common case, a read that holds whole requests and nothing before
    // it, is parsed where it was read, without a copy.
    const bool inPlace = input.pending_.empty();
    if (!inPlace) input.pending_.append(received);
    const std::string_view buffered = inPlace ? received : std::string_view(input.pending_);

    Batch batch;
    std::size_t pos = 0;
    while (pos < buffered.size()) {
        const ParseOutcome o = input.parser_.parse(buffered.substr(pos), request_.head);
        if (o.kind == ParseOutcome::Kind::Incomplete) {
            if (input.parser_.awaitingBody() && input.parser_.expectsContinue() &&
                !input.continueSent_) {
                out_.append(kContinue);
                input.continueSent_ = true;
            }
            break;
        }
        if (o.kind == ParseOutcome::Kind::Refused) {
            appendRefusal(out_, o.status, o.reason);
            batch.refused = true;
            batch.close = true;
            break;
        }
        input.continueSent_ = false;
        const bool keepAlive = answer(batch);
        request_.releaseLargeStorage();  // what an outsized head left behind
        pos += o.consumed;
        if (!keepAlive) {
            batch.close = true;
            break;
        }
        if (out_.size() >= kMaxBatchBytes) {
            batch.cut = true;
            break;
        }
    }

    if (batch.close) {
        input.release();
    } else if (inPlace) {
        if (pos == buffered.size()) {
            input.pending_.clear();
        } else {
            input.pending_.assign(buffered.substr(pos));
        }
    } else {
        input.pending_.erase(0, pos);
        // A large buffer that now holds only the start of the next request
        // (or nothing) would stay with an idle connection.
        if (input.pending_.capacity() > kKeptInputBytes && input.pending_.size() <= kKeptInputBytes)
            shrinkBuffer(input.pending_);
    }
    return batch;
}

bool RequestLoop::answer(Batch& batch) {
    RequestHead& head = request_.head;
    const bool keepAlive = mayKeepAlive(head);
    if (head.asteriskTarget) {
        appendOptionsAsterisk(out_, head.version, keepAlive);
        ++batch.answered;
        return keepAlive;
    }
    if (!request_.prepareTargetForms()) {
        appendRefusal(out_, 400, "malformed request target");
        ++batch.answered;
        return false;
    }
    writer_.begin(head.version, head.method == "HEAD", keepAlive);
    const std::size_t mark = out_.size();
    try {
        handler_.serve(request_, writer_);
    } catch (const std::exception& e) {
        // Whatever the handler wrote of its reply is dropped: the client
        // sees the replies before this one, then the connection closes.
        out_.resize(mark);
        logLine(std::string("http: panic serving a request: ") + e.what() +
                "; the connection is closed");
        return false;
    } catch (...) {
        out_.resize(mark);
        logLine("http: panic serving a request; the connection is closed");
        return false;
    }
    writer_.finish();
    ++batch.answered;
    if (head.queryAsSent.find(';') != std::string_view::npos) logLine(kSemicolonWarning);
    return !writer_.closeAfter();
}

void RequestLoop::logLine(std::string_view message) { log_.line(message); }

}  // namespace ruelle::http
