// The forms of a request target: split, decode, round-trip check, and the
// whole preparation a Request gets before routing.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "ruelle/http/request.hpp"
#include "ruelle/http/target.hpp"

namespace {

using namespace ruelle::http;

constexpr std::string_view kPlain = "/a-propos";
// Nine escapes of three characters each become one byte each, so these 45 characters decode to 27
// bytes.
constexpr std::string_view kEscaped = "/actualite/f%C3%AAte%20de%20l%27%C3%A9t%C3%A9";
constexpr std::string_view kWithQuery = "/documentation?page=2&tri=date";

void BM_SplitTarget(benchmark::State& state) {
    TargetParts parts;
    for (auto _ : state) {
        benchmark::DoNotOptimize(splitTarget(kWithQuery, parts));
        benchmark::DoNotOptimize(parts);
    }
}

// The output string lives outside the loop, so its storage can be reused and the figure is mostly
// decoding, not allocation.
void BM_DecodePath(benchmark::State& state, std::string_view path) {
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodePath(path, out));
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_RoundTrip(benchmark::State& state, std::string_view path) {
    for (auto _ : state) benchmark::DoNotOptimize(roundTripsThroughStandardEncoding(path));
}

// What Worker::answer does for each request before the handler runs.
void BM_PrepareTargetForms(benchmark::State& state, std::string_view target) {
    // The head is filled by hand in place of a parser. Its views point into the constants above,
    // which outlive the request, and splitting happens once before the loop so that only
    // prepareTargetForms is timed.
    Request request;
    TargetParts parts;
    splitTarget(target, parts);
    request.head.target = target;
    request.head.pathAsSent = parts.path;
    request.head.queryAsSent = parts.query;
    for (auto _ : state) {
        // The same request is prepared again on each pass, so from the second one on decodedPath
        // already holds an earlier result.
        benchmark::DoNotOptimize(request.prepareTargetForms());
        benchmark::DoNotOptimize(request.decodedPath.data());
    }
}

}  // namespace

BENCHMARK(BM_SplitTarget);
BENCHMARK_CAPTURE(BM_DecodePath, plain, kPlain);
// Set against the plain path, this shows what the escapes add to the cost.
BENCHMARK_CAPTURE(BM_DecodePath, escaped, kEscaped);
BENCHMARK_CAPTURE(BM_RoundTrip, plain, kPlain);
BENCHMARK_CAPTURE(BM_RoundTrip, escaped, kEscaped);
BENCHMARK_CAPTURE(BM_PrepareTargetForms, plain, kPlain);
BENCHMARK_CAPTURE(BM_PrepareTargetForms, escaped, kEscaped);
BENCHMARK_CAPTURE(BM_PrepareTargetForms, with_query, kWithQuery);
