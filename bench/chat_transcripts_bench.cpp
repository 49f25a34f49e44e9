// Listing the turns of one 200 MB transcript, as OpenClaw writes them, with and without a
// keyword: the time, and the peak memory against the transcript's longest line.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "logs/chat_transcripts.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Decimal 200 MB; the loop checks the size only between turns, so the file ends past this by up to
// one turn's three lines.
constexpr std::uint64_t kTranscriptBytes = 200ULL * 1000 * 1000;
constexpr std::size_t kLongLineBytes = 4 * 1024 * 1024;

// One JSON object per line, ending in a newline; the id is the millisecond stamp in hex, at least
// eight digits.
std::string message_line(const std::string& role, const std::string& text, std::uint64_t ms) {
  const json line = {{"type", "message"},
                     {"id", fmt::format("{:08x}", ms)},
                     {"timestamp", ms},
                     {"message", {{"role", role}, {"content", json::array({{{"type", "text"}, {"text", text}}})}}}};
  return line.dump() + "\n";
}

// A session of user questions, assistant replies and tool results, one line at a time; every
// 500th turn carries a 4 MiB tool result, the longest line.
std::size_t write_transcript(const fs::path& state_dir) {
  const fs::path sessions = state_dir / "agents" / "main" / "sessions";
  fs::create_directories(sessions);
  // Names session "bench", the same stem as the transcript file written next.
  std::ofstream(sessions / "sessions.json")
      << json{{"agent:main:main", {{"sessionId", "bench"}, {"updatedAt", 1}}}}.dump();
  std::ofstream out(sessions / "bench.jsonl", std::ios::binary | std::ios::trunc);
  out << json{{"type", "session"}, {"id", "bench"}}.dump() << "\n";
  const std::string reply = "这是一段较长的回答，包含网关日志的分析与建议。The gateway restarted after the configuration "
                            "changed; check the provider key and the model name. ";
  std::uint64_t written = 0;
  std::size_t longest = 0;
  for (std::uint64_t turn = 0; written < kTranscriptBytes; ++turn) {
    const std::uint64_t ms = 1772359200000ULL + turn * 1000;
    std::string lines = message_line("user", fmt::format("第{}个问题：为什么飞书渠道没有回复？", turn), ms);
    // Turn 0 already takes the long branch, since 0 % 20000 == 0, so the longest line is at least
    // 4 MiB plus its JSON wrapping.
    lines += message_line("toolResult",
                          turn % 20000 == 0 ? std::string(kLongLineBytes, 'x') : fmt::format("tool output {}", turn), ms + 200);
    lines += message_line("assistant", reply + reply + reply, ms + 500);
    // Measures each line from its start to its newline; lf - at leaves the newline out.
    for (std::size_t at = 0, lf; (lf = lines.find('\n', at)) != std::string::npos; at = lf + 1) {
      longest = std::max(longest, lf - at);
    }
    out << lines;
    written += lines.size();
  }
  return longest;
}

double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB. It is a high-water mark that
  // never falls, so it also covers writing the transcript, which is why rss_before_MiB is reported
  // beside it.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ListTurnsOf200MBTranscript(benchmark::State& state) {
  testing_support::TempDir folder;
  const std::size_t longest = write_transcript(folder.path());
  const double before = peak_rss_mib();
  // Range 1 filters by a keyword that none of the written lines contain; range 0 filters by
  // nothing.
  const logs::ChatTurnFilter filter{state.range(0) ? std::optional<std::string>("Nowhere-To-Be-Found") : std::nullopt,
                                       std::nullopt, std::nullopt};
  std::uint64_t total = 0;
  for (auto _ : state) {
    auto page = logs::list_chat_transcript_turns(folder.path(), {}, filter);
    // Keeps the total from the last iteration; a failed listing gives 0.
    total = page ? page->total : 0;
    benchmark::DoNotOptimize(page);
  }
  // Counts the nominal 200 MB per iteration rather than the file's exact size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTranscriptBytes));
  state.counters["turns"] = static_cast<double>(total);
  state.counters["longest_line_MiB"] = static_cast<double>(longest) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.counters["rss_before_MiB"] = before;
  state.SetLabel(state.range(0) ? "keyword matching nothing" : "no keyword");
}
// Two iterations each, as every one reads the whole transcript.
BENCHMARK(BM_ListTurnsOf200MBTranscript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
