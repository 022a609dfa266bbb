// lzma-target-bench: MIPS instructions that the cross-built decoder executes per
// output byte, counted in the board emulator.
//
//   lzma-target-bench <decoder firmware .elf> <raw file> <compressed file>
//
// Loads the firmware by its ELF segments and the compressed payload at
// payload_address, starts the firmware with a0 = payload address and a1 = payload
// length, and runs it to its halt. The firmware must halt with 0 (success) in v0 and
// the decoded bytes at the output region must equal the raw file. The count covers
// the whole firmware run (start, workspace set-up, header, decoding, final check);
// outside the decoding loop that is a few tens of thousands of instructions, nothing
// next to 15 MB of output. The emulator counts executed instructions, so the figure
// is the same on every run.
// Prints the figures, then "result: instructions=... per_byte=... per_compressed_byte=...
// ok=..." for tools/bench (per byte of output and per byte of the compressed file).
// Exit status 0 when the firmware decoded the raw file, 1 otherwise (an input refused
// too: not a regular file, or longer than bench_input.h allows), 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_input.h"
#include "boot/memory_map.h"
#include "emulator/board.h"
#include "tests/firmware/lzma/lzma_firmware.h"

namespace {

// Where the compressed payload sits in the emulated RAM: above the output region
// (0x80060000 up to the firmware at 0x81800000) and above the firmware's workspace.
constexpr uint32_t payload_address = 0x82000000;
constexpr uint32_t output_address = lzma_firmware::output_region;
constexpr uint32_t ram_size = 128u << 20;
static_assert(payload_address - KSEG0_BASE + compressed_input_limit <= ram_size,
              "the longest compressed payload fits in the RAM");
static_assert(output_address + raw_input_limit <= payload_address,
              "the output region ends below the payload");

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: lzma-target-bench <decoder firmware .elf> <raw file> <compressed file>\n");
    return 2;
  }
  std::string error;
  const std::optional<payload_files> files = read_payload_files(argv[2], argv[3], error);
  if (!files) {
    std::fprintf(stderr, "lzma-target-bench: %s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t>& raw = files->raw;
  const std::vector<uint8_t>& payload = files->compressed;
  // The firmware is a few KiB; anything up to the emulated RAM is read and left to
  // the ELF loader to judge.
  const std::optional<std::vector<uint8_t>> firmware = read_input(argv[1], ram_size, error);
  if (!firmware) {
    std::fprintf(stderr, "lzma-target-bench: %s\n", error.c_str());
    return 1;
  }
  try {
    board::Config config;
    config.ram_size = ram_size;
    board::Board board(config);
    board::RunOptions options;
    options.pc = board.load_elf(*firmware);
    board.load_raw(payload_address, payload);
    options.a = {payload_address, static_cast<uint32_t>(payload.size()), 0, 0};
    options.time_limit_seconds = 600.0;
    options.instruction_budget = 20'000'000'000ull;
    const board::RunResult result = board.run(options);

    std::vector<uint8_t> output(raw.size());
    board.read(output_address, output.data(), static_cast<uint32_t>(output.size()));
    // The decoder firmware halts with the decoder's result in v0: 0 is success.
    const bool halted = result.stop == board::StopKind::halt && result.gpr[2] == lzma_firmware::result_success;
    const bool same = output == raw;
    const double per_byte =
        static_cast<double>(result.instructions) / static_cast<double>(raw.size());
    const double per_compressed_byte =
        static_cast<double>(result.instructions) / static_cast<double>(payload.size());
    std::printf("payload %s: %zu bytes from %zu compressed\n", argv[3], raw.size(),
                payload.size());
    std::printf("  stop %s at 0x%08x, v0 = %u, output %s\n", board::to_string(result.stop),
                result.pc, result.gpr[2], same ? "equals the raw file" : "DIFFERS from the raw file");
    if (result.stop == board::StopKind::fault) {
      std::printf("  fault: %s at 0x%08x\n", result.fault.c_str(), result.fault_address);
    }
    std::printf("  %llu instructions, %.2f per output byte, %.1f s in the emulator\n",
                static_cast<unsigned long long>(result.instructions), per_byte, result.seconds);
    std::printf("  %.2f per compressed byte\n", per_compressed_byte);
    std::printf("result: instructions=%llu per_byte=%.2f per_compressed_byte=%.2f ok=%d\n",
                static_cast<unsigned long long>(result.instructions), per_byte,
                per_compressed_byte, halted && same ? 1 : 0);
    return halted && same ? 0 : 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "lzma-target-bench: %s\n", failure.what());
    return 1;
  }
}
