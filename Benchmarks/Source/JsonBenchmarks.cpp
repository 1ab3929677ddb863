// JsonBenchmarks: the JSON kit's strict reader and compact writer on a 4 MiB
// document shaped like a session archive, each beside RapidJSON doing the same
// work in the same run (a DOM parse with the kit's RapidJSON flags, and
// rapidjson::Writer over that DOM). Prints the ratios at the end: the parse's
// for each repetition (the first, cold one included), the writer's medians.

#include "Benchmarks/Source/BenchmarkMain.hpp"
#include "Platform/Source/Heap.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned kRapidJsonFlags = rapidjson::kParseValidateEncodingFlag |
                                     rapidjson::kParseFullPrecisionFlag |
                                     rapidjson::kParseIterativeFlag;
constexpr size_t kDocumentBytes = 4 * 1024 * 1024;

// A deterministic archive-like document of about kDocumentBytes: records with
// nested objects, decimal texts, integers, a few doubles, escapes and UTF-8.
std::string MakeDocument() {
  std::string text = R"({"Format":"Dravel.Sessions","Version":4,"Data":{"Revision":"118","History":[)";
  uint64_t state = 88172645463325252u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (size_t record = 0; text.size() < kDocumentBytes - 4096; ++record) {
    if (record > 0) text += ',';
    text += R"({"Metadata":{"Id":"3f2c)" + std::to_string(next() % 1000000007) +
            R"(-4b1e-9c0d","Profile":{"Name":"Venk )" + std::to_string(record) +
            R"(","Level":)" + std::to_string(next() % 70) +
            R"(,"ClassName":"Sorceress","Specialization":"Awakening"},"Activity":"Grinding",)"
            R"("ZoneName":"Zone \"North\" \u00e9tage","SpotId":null,"DateLabel":"3/14/2026, 9:26:53 PM",)"
            R"("CaptureDiagnostics":{"InstanceEvidenceUnavailable":"true","Boundary":"Verified"},)"
            R"("SilverPerHourGraph":[)";
    for (int point = 0; point < 8; ++point) {
      if (point > 0) text += ',';
      text += R"({"ElapsedMilliseconds":")" + std::to_string(60000 * (point + 1)) +
              R"(","SilverPerHour":"-)" + std::to_string(next() % 90000000) + R"("})";
    }
    text += R"(]},"Report":{"ElapsedTime":"3600000","Rate":0.845,"Loot":[)";
    for (int line = 0; line < 24; ++line) {
      if (line > 0) text += ',';
      text += R"({"ItemId":)" + std::to_string(40000 + next() % 20000) + R"(,"Quantity":")" +
              std::to_string(next() % 5000) + R"(","Weight":)" + std::to_string(next() % 1000) +
              ".25}";
    }
    text += R"(],"TaxSettings":{"FamilyFame":3500,"ValuePack":true,"MerchantRing":false}}})";
  }
  text += "]}}";
  return text;
}

const std::string& Document() {
  static const std::string document = MakeDocument();
  return document;
}

void KitParse(benchmark::State& state) {
  const std::string& document = Document();
  for (auto _ : state) {
    auto value = Tracking::Json::ParseStrictJson(document);
    if (!value) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

void RapidJsonDomParse(benchmark::State& state) {
  const std::string& document = Document();
  for (auto _ : state) {
    rapidjson::Document dom;
    dom.Parse<kRapidJsonFlags>(document.data(), document.size());
    if (dom.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

void KitWrite(benchmark::State& state) {
  const Tracking::Json::Value value = *Tracking::Json::ParseStrictJson(Document());
  std::string out;
  for (auto _ : state) {
    out.clear();
    Tracking::Json::Writer writer(out);
    writer.Write(value);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void RapidJsonWriter(benchmark::State& state) {
  rapidjson::Document dom;
  dom.Parse<kRapidJsonFlags>(Document().data(), Document().size());
  rapidjson::StringBuffer buffer;
  for (auto _ : state) {
    buffer.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    dom.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.GetSize()));
}

BENCHMARK(KitParse)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJsonDomParse)->Unit(benchmark::kMillisecond);
BENCHMARK(KitWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJsonWriter)->Unit(benchmark::kMillisecond);

// The parse target holds for every repetition, so the program repeats unless
// told otherwise; the repetitions of all four are interleaved so that the
// i-th of each ran under the same load of the machine.
std::vector<char*> WithDefaultFlags(int argc, char** argv) {
  static char repetitions[] = "--benchmark_repetitions=7";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  auto given = [&](std::string_view flag) {
    return std::any_of(args.begin() + 1, args.end(), [flag](const char* arg) { return std::string_view(arg).starts_with(flag); });
  };
  if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, repetitions);
  if (!given("--benchmark_enable_random_interleaving")) args.insert(args.begin() + 1, interleaving);
  args.push_back(nullptr);
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  Platform::Heap::TuneHeap();  // Before any thread: see Heap.hpp.
  std::vector<char*> args = WithDefaultFlags(argc, argv);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  std::printf("document: %zu bytes\n", Document().size());
  Benchmarks::RatioReporter reporter({{"parse", "KitParse", "RapidJsonDomParse", 2, true},
                                      {"write", "KitWrite", "RapidJsonWriter", 3}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
