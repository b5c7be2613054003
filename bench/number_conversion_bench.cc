// textToDouble against glibc's strtod on four corpora of 1024 texts each, and against
// fast_float when its header is installed (a reference column only: its rounding is
// the correct single one, not this conversion's). The "per_text" counter is the time
// for one text (shown with an SI prefix: n = ns).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "number/number_conversion.h"

#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define MERVANTIC_HAVE_FAST_FLOAT 1
#endif

namespace {

using Corpus = std::vector<std::string>;
constexpr int kCorpusSize = 1024;

Corpus makeCorpus(int kind) {
  std::mt19937_64 random(static_cast<std::uint64_t>(kind) + 1);
  Corpus corpus;
  char text[128];
  for (int i = 0; i < kCorpusSize; ++i) {
    const double unit = static_cast<double>(random() >> 11) * 0x1p-53;
    switch (kind) {
      case 0:  // short integers, as an operator would type a total
        std::snprintf(text, sizeof text, "%s%llu", random() % 4 == 0 ? "-" : "",
                      static_cast<unsigned long long>(random() % 10000000));
        break;
      case 1:  // decimals with a point
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(1 + random() % 6),
                      unit * 100000.0);
        break;
      case 2:  // exponents
        std::snprintf(text, sizeof text, "%.*e", static_cast<int>(random() % 17),
                      unit * std::pow(10.0, static_cast<double>(random() % 600) - 300));
        break;
      default: {  // long digit strings with a point
        std::string digits;
        const int length = 30 + static_cast<int>(random() % 40);
        for (int d = 0; d < length; ++d) digits += static_cast<char>('0' + random() % 10);
        const auto point = static_cast<std::size_t>(1 + random() % 20);
        corpus.push_back(digits.substr(0, point) + "." + digits.substr(point));
        continue;
      }
    }
    corpus.emplace_back(text);
  }
  return corpus;
}

const Corpus& corpus(int kind) {
  static const Corpus kCorpora[] = {makeCorpus(0), makeCorpus(1), makeCorpus(2), makeCorpus(3)};
  return kCorpora[kind];
}

void setCounters(benchmark::State& state, const Corpus& texts) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
  state.counters["per_text"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(texts.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TextToDouble(benchmark::State& state) {
  const Corpus& texts = corpus(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(mervantic::textToDouble(text));
  }
  setCounters(state, texts);
}

void BM_Strtod(benchmark::State& state) {
  const Corpus& texts = corpus(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& text : texts) {
      benchmark::DoNotOptimize(std::strtod(text.c_str(), nullptr));
    }
  }
  setCounters(state, texts);
}

#ifdef MERVANTIC_HAVE_FAST_FLOAT
void BM_FastFloat(benchmark::State& state) {
  const Corpus& texts = corpus(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& text : texts) {
      double value = 0.0;
      fast_float::from_chars(text.data(), text.data() + text.size(), value);
      benchmark::DoNotOptimize(value);
    }
  }
  setCounters(state, texts);
}
#endif

void corpora(benchmark::internal::Benchmark* b) {
  b->ArgName("corpus");
  for (int kind = 0; kind < 4; ++kind) b->Arg(kind);  // 0 integers, 1 point, 2 exponent, 3 long
}

BENCHMARK(BM_TextToDouble)->Apply(corpora);
BENCHMARK(BM_Strtod)->Apply(corpora);
#ifdef MERVANTIC_HAVE_FAST_FLOAT
BENCHMARK(BM_FastFloat)->Apply(corpora);
#endif

}  // namespace
