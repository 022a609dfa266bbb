// lzma-host-bench: decode throughput of our decoder and of liblzma on the same
// payload, in the same run, on the host.
//
//   lzma-host-bench <raw file> <compressed file> [--runs N]
//
// The compressed file is an LZMA stream with the 13-byte header and the exact size
// (make-payload writes one). Each decoder decodes it N times (default 11), the two
// taking turns so that both see the same machine state; the best run of each counts,
// by the processor time of the decoding thread.
// Every run's output is compared with the raw file outside the timed part. Prints
// the figures, then one line "result: ours_mbps=... liblzma_mbps=... ratio=..." for
// tools/bench. MB are 10^6 bytes of output per second. Exit status 0 when both
// decoders produced the raw file every time, 1 otherwise (an input refused too: not a
// regular file, or longer than bench_input.h allows), 2 on bad usage.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "bench_input.h"
#include "lzma/lzma.h"
#include "lzma/lzma_platform.h"
#include "reference_decoder.h"

namespace {

using clock_type = std::chrono::steady_clock;

// More runs than this measure nothing new and only take time.
constexpr int max_runs = 1000;

// Our decoder over the whole payload into `output`; false on any failure.
bool decode_ours(const std::vector<uint8_t>& payload, std::vector<uint8_t>& output,
                 std::vector<uint32_t>& workspace) {
  lzma_host_output_base = output.data();
  lzma_host_output_limit = static_cast<uint32_t>(output.size());
  lzma_host_workspace = workspace.data();
  payload_cursor = payload.data();
  payload_remaining = static_cast<uint32_t>(payload.size());
  if (lzma_read_header() != lzma_header_accepted) {
    return false;
  }
  return lzma_decode() == lzma_decode_success;
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `decode` once; its processor time, in seconds, goes to `cpu`, its wall time to
// `wall`. The processor time of this thread is what counts: on a shared machine the
// time other processes hold the core is not the decoder's.
template <typename Decode>
bool timed(Decode&& decode, double& cpu, double& wall) {
  const auto wall_start = clock_type::now();
  const double cpu_start = thread_seconds();
  const bool ok = decode();
  cpu = thread_seconds() - cpu_start;
  wall = std::chrono::duration<double>(clock_type::now() - wall_start).count();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* const usage = "usage: lzma-host-bench <raw file> <compressed file> [--runs N]\n";
  if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--runs") == 0)) {
    std::fprintf(stderr, "%s", usage);
    return 2;
  }
  int runs = 11;
  if (argc == 5) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(argv[4], &end, 10);
    if (end == argv[4] || *end != '\0' || errno != 0 || value < 1 || value > max_runs) {
      std::fprintf(stderr, "lzma-host-bench: --runs %s: not a number from 1 to %d\n%s", argv[4],
                   max_runs, usage);
      return 2;
    }
    runs = static_cast<int>(value);
  }
  std::string error;
  const std::optional<payload_files> files = read_payload_files(argv[1], argv[2], error);
  if (!files) {
    std::fprintf(stderr, "lzma-host-bench: %s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t>& raw = files->raw;
  const std::vector<uint8_t>& payload = files->compressed;
  if (payload.size() < 13) {
    std::fprintf(stderr, "lzma-host-bench: %s is shorter than a header\n", argv[2]);
    return 1;
  }
  const uint32_t lc = payload[0] % 9;
  const uint32_t lp = payload[0] / 9 % 5;
  const size_t cells = 1846 + (size_t{768} << (lc + lp));

  // Buffers allocated and touched once, so that no run pays for page faults.
  std::vector<uint8_t> output(raw.size(), 0);
  std::vector<uint32_t> workspace(cells + 1, 0);
  ReferenceDecoder reference;

  double best_ours = 1e30, best_ours_wall = 1e30;
  double best_liblzma = 1e30, best_liblzma_wall = 1e30;
  std::vector<double> pair_ratios;  // ours over liblzma in each run, as a spread
  bool all_ok = true;
  for (int run = 0; run < runs; ++run) {
    double cpu = 0, wall = 0;
    double ours_cpu = 0;
    std::fill(output.begin(), output.end(), 0);
    bool ok = timed([&] { return decode_ours(payload, output, workspace); }, cpu, wall);
    best_ours = std::min(best_ours, cpu);
    ours_cpu = cpu;
    best_ours_wall = std::min(best_ours_wall, wall);
    if (!ok || output != raw) {
      std::fprintf(stderr, "lzma-host-bench: our decoder failed or gave other bytes (run %d)\n", run + 1);
      all_ok = false;
    }
    std::fill(output.begin(), output.end(), 0);
    ok = timed([&] { return reference.decode(payload.data(), payload.size(), output.data(), output.size()); },
               cpu, wall);
    best_liblzma = std::min(best_liblzma, cpu);
    best_liblzma_wall = std::min(best_liblzma_wall, wall);
    pair_ratios.push_back(cpu / ours_cpu);
    if (!ok || output != raw) {
      std::fprintf(stderr, "lzma-host-bench: liblzma failed or gave other bytes (run %d)\n", run + 1);
      all_ok = false;
    }
  }

  const double megabytes = static_cast<double>(raw.size()) / 1e6;
  const double ours_mbps = megabytes / best_ours;
  const double liblzma_mbps = megabytes / best_liblzma;
  std::printf("payload %s: %zu bytes from %zu compressed, best of %d runs each\n", argv[2],
              raw.size(), payload.size(), runs);
  std::printf("  ours     %8.1f MB/s (%.3f s processor time, %.3f s wall)\n", ours_mbps, best_ours,
              best_ours_wall);
  std::printf("  liblzma  %8.1f MB/s (%.3f s processor time, %.3f s wall)\n", liblzma_mbps,
              best_liblzma, best_liblzma_wall);
  std::sort(pair_ratios.begin(), pair_ratios.end());
  std::printf("  ratio ours/liblzma %.3f (best against best; the runs' own ratios span %.3f to %.3f, median %.3f)\n",
              ours_mbps / liblzma_mbps, pair_ratios.front(), pair_ratios.back(),
              pair_ratios[pair_ratios.size() / 2]);
  std::printf("result: ours_mbps=%.1f liblzma_mbps=%.1f ratio=%.3f ok=%d\n", ours_mbps,
              liblzma_mbps, ours_mbps / liblzma_mbps, all_ok ? 1 : 0);
  return all_ok ? 0 : 1;
}
