// The request-head parser on the heads the load benchmark and browsers send.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "ruelle/http/request_parser.hpp"

namespace {

using ruelle::http::ParseOutcome;
using ruelle::http::RequestHead;
using ruelle::http::RequestParser;

// What wrk sends.
constexpr std::string_view kShortHead = "GET /a-propos HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";

// What a browser sends for a page.
constexpr std::string_view kBrowserHead =
    "GET /a-propos HTTP/1.1\r\n"
    "Host: quorel.example\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Language: fr-FR,fr;q=0.8,en-US;q=0.5,en;q=0.3\r\n"
    "Accept-Encoding: gzip, deflate, br, zstd\r\n"
    "Referer: https://quorel.example/\r\n"
    "Connection: keep-alive\r\n"
    "Upgrade-Insecure-Requests: 1\r\n"
    "Sec-Fetch-Dest: document\r\n"
    "Sec-Fetch-Mode: navigate\r\n"
    "Sec-Fetch-Site: same-origin\r\n"
    "Sec-Fetch-User: ?1\r\n"
    "Priority: u=0, i\r\n"
    "\r\n";

void parseEach(benchmark::State& state, std::string_view bytes) {
    RequestParser parser;
    RequestHead head;
    for (auto _ : state) {
        ParseOutcome o = parser.parse(bytes, head);
        benchmark::DoNotOptimize(o);
        benchmark::DoNotOptimize(head);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ParseShortHead(benchmark::State& state) { parseEach(state, kShortHead); }
void BM_ParseBrowserHead(benchmark::State& state) { parseEach(state, kBrowserHead); }

// Sixteen pipelined heads in one buffer, parsed one after another as the
// worker does with one read.
void BM_ParsePipelined16(benchmark::State& state) {
    std::string batch;
    for (int i = 0; i < 16; ++i) batch += kShortHead;
    RequestParser parser;
    RequestHead head;
    for (auto _ : state) {
        std::string_view rest = batch;
        while (!rest.empty()) {
            ParseOutcome o = parser.parse(rest, head);
            benchmark::DoNotOptimize(head);
            rest.remove_prefix(o.consumed);
        }
    }
    state.SetItemsProcessed(state.iterations() * 16);
}

// A head that arrives in two reads: the second call resumes the search.
void BM_ParseSplitHead(benchmark::State& state) {
    std::string_view first = kBrowserHead.substr(0, kBrowserHead.size() / 2);
    RequestParser parser;
    RequestHead head;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.parse(first, head));
        benchmark::DoNotOptimize(parser.parse(kBrowserHead, head));
    }
}

// Looking headers up in a browser's head: its last header, and one it lacks
// (every line is looked at).
void BM_LookUpHeader(benchmark::State& state) {
    RequestParser parser;
    RequestHead head;
    parser.parse(kBrowserHead, head);
    for (auto _ : state) {
        benchmark::DoNotOptimize(head.header("priority"));
        benchmark::DoNotOptimize(head.header("cookie"));
    }
}

}  // namespace

BENCHMARK(BM_ParseShortHead);
BENCHMARK(BM_ParseBrowserHead);
BENCHMARK(BM_ParsePipelined16);
BENCHMARK(BM_ParseSplitHead);
BENCHMARK(BM_LookUpHeader);
