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

RequestLoop::RequestLoop(RequestHandler& handler, log::TransportLog& log, log::RoomWaiter* waiter)
    : handler_(handler), log_(log), waiter_(waiter) {
    writer_.setLineSink(this);
}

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
        const std::size_t replyStart = out_.size();
        serving_ = &input;
        const bool keepAlive = answer(batch);
        serving_ = nullptr;
        request_.releaseLargeStorage();  // what an outsized head left behind
        pos += o.consumed;
        if (input.holdsLines()) {
            batch.held = true;
            batch.heldFrom = replyStart;
            batch.close = !keepAlive;
            break;
        }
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

void RequestLoop::logLine(std::string_view message) { line(log_.output(), log_.text(message)); }

void RequestLoop::line(log::LineQueue& output, std::string line) {
    if (serving_ == nullptr) return output.push(std::move(line));
    // Behind a line already held, so that the connection's lines keep
    // their order.
    if (!serving_->holdsLines() && output.tryPush(line, waiter_)) return;
    if (!serving_->held_)
        serving_->held_ = std::make_unique<std::vector<ConnectionInput::HeldLine>>();
    serving_->held_->push_back({&output, std::move(line)});
}

bool RequestLoop::offerHeld(ConnectionInput& input) {
    if (!input.held_) return true;
    std::vector<ConnectionInput::HeldLine>& held = *input.held_;
    std::size_t queued = 0;
    while (queued < held.size() && held[queued].output->tryPush(held[queued].text, waiter_))
        ++queued;
    if (queued < held.size()) {
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(queued));
        return false;
    }
    input.held_.reset();
    return true;
}

}  // namespace ruelle::http
