// Benchmarks of the language core: each runs a small PostScript job in a
// fresh interpreter (set-up untimed) and checks that the job printed "ok",
// so a benchmark never times a job that failed half-way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/interp.h"
#include "job/operator_rows.h"
#include "job/server.h"
#include "job/startup.h"

namespace {

constexpr uint32_t kBenchVM = 8u << 20;

job::StartOptions benchOptions() {
  job::StartOptions options;
  options.vmSize = kBenchVM;
  options.startMessage = false;
  options.device.outputFolder = "";  // pages are counted, not written
  return options;
}

struct JobRun {
  std::unique_ptr<core::Interp> ip = std::make_unique<core::Interp>(job::operatorTable());
  std::string out;
  std::string_view input;
  size_t pos = 0;

  bool prepare(std::string_view text) {
    if (!job::startInterpreter(*ip, benchOptions())) return false;
    input = text;
    ip->streams.setJobInput([this](uint8_t* buf, int n) {
      if (pos >= input.size()) return -1;
      size_t take = std::min(input.size() - pos, size_t(n));
      std::memcpy(buf, input.data() + pos, take);
      pos += take;
      return int(take);
    });
    ip->streams.bindStandard(core::kBindInput);
    ip->streams.setDeviceOutput([this](std::string_view s) {
      out.append(s);
      return true;
    });
    return true;
  }
  void run() { job::runJob(*ip, true); }
};

// Times the job only; the interpreter is built afresh for every iteration.
void runJob(benchmark::State& state, std::string_view program) {
  for (auto _ : state) {
    state.PauseTiming();
    auto job = std::make_unique<JobRun>();
    if (!job->prepare(program)) {
      state.SkipWithError("interpreter set-up failed");
      break;
    }
    state.ResumeTiming();
    job->run();
    state.PauseTiming();
    if (job->out != "ok") {
      std::string msg = "job did not finish: " + job->out.substr(0, 120);
      state.SkipWithError(msg.c_str());
      job.reset();
      state.ResumeTiming();
      break;
    }
    job.reset();
    state.ResumeTiming();
  }
}

void BM_InterpreterSetUp(benchmark::State& state) {
  for (auto _ : state) {
    auto ip = std::make_unique<core::Interp>(job::operatorTable());
    benchmark::DoNotOptimize(job::startInterpreter(*ip, benchOptions()));
  }
}
BENCHMARK(BM_InterpreterSetUp)->Unit(benchmark::kMicrosecond);

// Operators reached through name lookup, and through a bound procedure.
void BM_OperatorDispatch(benchmark::State& state) { runJob(state, "100000 { 1 2 exch pop pop } repeat (ok) print"); }
BENCHMARK(BM_OperatorDispatch)->Unit(benchmark::kMillisecond);

void BM_OperatorDispatchBound(benchmark::State& state) {
  runJob(state, "100000 { 1 2 exch pop pop } bind repeat (ok) print");
}
BENCHMARK(BM_OperatorDispatchBound)->Unit(benchmark::kMillisecond);

// A name defined in userdict, found under 18 more dictionaries; the second
// form changes the dictionary stack every round, so no lookup is remembered.
constexpr std::string_view kDeepStack = "/v 1 def 18 { 10 dict begin /w 2 def } repeat ";

void BM_NameLookupDeepStack(benchmark::State& state) {
  runJob(state, std::string(kDeepStack) + "100000 { v pop v pop v pop } repeat (ok) print");
}
BENCHMARK(BM_NameLookupDeepStack)->Unit(benchmark::kMillisecond);

void BM_NameLookupDeepStackChanging(benchmark::State& state) {
  runJob(state, std::string(kDeepStack) + "50000 { v pop currentdict end begin } repeat (ok) print");
}
BENCHMARK(BM_NameLookupDeepStackChanging)->Unit(benchmark::kMillisecond);

void BM_ForLoopInteger(benchmark::State& state) { runJob(state, "0 1 1 200000 { add } for pop (ok) print"); }
BENCHMARK(BM_ForLoopInteger)->Unit(benchmark::kMillisecond);

void BM_ForLoopReal(benchmark::State& state) { runJob(state, "0 0.5 0.5 100000 { add } for pop (ok) print"); }
BENCHMARK(BM_ForLoopReal)->Unit(benchmark::kMillisecond);

void BM_Strings(benchmark::State& state) {
  runJob(state,
         "/s 40 string def 20000 { s 0 (hello, world) putinterval s 3 5 getinterval pop "
         "(hello, world) (wor) search pop pop pop pop 123456 s cvs pop } repeat (ok) print");
}
BENCHMARK(BM_Strings)->Unit(benchmark::kMillisecond);

void BM_Arrays(benchmark::State& state) {
  runJob(state,
         "/a 100 array def 200 { 0 1 99 { a exch dup put } for a { pop } forall "
         "a 10 50 getinterval aload pop 50 { pop } repeat } repeat (ok) print");
}
BENCHMARK(BM_Arrays)->Unit(benchmark::kMillisecond);

void BM_RecursiveFib(benchmark::State& state) {
  runJob(state,
         "/fib { dup 2 lt { } { dup 1 sub fib exch 2 sub fib add } ifelse } bind def "
         "18 fib 2584 eq { (ok) print } if");
}
BENCHMARK(BM_RecursiveFib)->Unit(benchmark::kMillisecond);

// The scanner: a long text of numbers, names and strings.
void BM_ScanTokens(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "1 2.5 /name (string) <414243> 16#FF pop pop pop pop pop pop\n";
  text += "(ok) print";
  runJob(state, text);
}
BENCHMARK(BM_ScanTokens)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
