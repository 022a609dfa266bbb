// make-payload: writes one of the deterministic benchmark payloads to a file, and
// optionally its compressed form as the reference image compresses its kernel.
//
//   make-payload <kernel-like|reference-like|toolchain-mix> <raw file> [<compressed file>]
//                [--length N]
//
// N is a decimal or 0x number from 1 to the largest kernel the loader takes
// (0x017A0000); the default is the reference kernel's length. Prints the length and
// CRC-32 of the payload and, when asked for, the compressed size and its CRC-32.
// Every file is written beside its target under a temporary name and renamed into
// place once all of them are complete, so a failed run replaces nothing and leaves no
// temporary file behind, SIGINT, SIGTERM and SIGHUP included (host/output_files.h).
// Exit status 0 on success, 1 on a failure (with its cause), 2 on bad usage.
#include "payload_data.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "boot/memory_map.h"
#include "host/option_number.h"
#include "host/output_files.h"
#include "host/run_cleanup.h"

namespace {

namespace host = selvane::host;

const char* const usage_text =
    "usage: make-payload <kernel-like|reference-like|toolchain-mix> <raw file> "
    "[<compressed file>] [--length N]\n";

int usage(const std::string& problem) {
  std::fprintf(stderr, "make-payload: %s\n%s", problem.c_str(), usage_text);
  return 2;
}

int fail(const std::string& problem) {
  std::fprintf(stderr, "make-payload: %s\n", problem.c_str());
  return 1;
}

// A decimal or 0x number from 1 to KERNEL_SIZE_LIMIT, or nothing.
std::optional<size_t> parse_length(const std::string& text) {
  const host::option_number parsed = host::parse_number(text);
  if (parsed.result != host::option_number::status::number || parsed.value == 0 ||
      parsed.value > KERNEL_SIZE_LIMIT) {
    return std::nullopt;
  }
  return static_cast<size_t>(parsed.value);
}

}  // namespace

int main(int argc, char** argv) {
  host::cleanup::install_signal_handlers();
  std::vector<std::string> positional;
  size_t length = reference_kernel_length;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--length") {
      if (i + 1 == argc) {
        return usage("--length needs a number");
      }
      const std::optional<size_t> parsed = parse_length(argv[++i]);
      if (!parsed) {
        return usage(std::string("--length ") + argv[i] + ": not a decimal or 0x number from 1 to " +
                     std::to_string(KERNEL_SIZE_LIMIT) + " (the largest kernel the loader takes)");
      }
      length = *parsed;
    } else if (argument.starts_with("-") && argument != "-") {
      return usage("unknown option " + argument);
    } else if (argument.empty()) {
      return usage("an empty file name");
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() < 2) {
    return usage("a kind and a raw file are needed");
  }
  if (positional.size() > 3) {
    return usage("too many arguments (" + positional[3] + ")");
  }
  const std::string& kind = positional[0];
  if (kind != "kernel-like" && kind != "reference-like" && kind != "toolchain-mix") {
    return usage("unknown kind " + kind);
  }
  const std::vector<std::string> paths(positional.begin() + 1, positional.end());
  std::vector<host::output_name> outputs = {{"the raw file", paths[0]}};
  if (paths.size() == 2) {
    outputs.push_back({"the compressed file", paths[1]});
  }
  if (const std::optional<host::output_refusal> refusal = host::check_outputs(outputs)) {
    // Naming one file twice is a mistake in the arguments; an output in the way is not.
    return refusal->why == host::output_refusal::cause::same_file ? usage(refusal->message)
                                                                   : fail(refusal->message);
  }

  try {
    const std::vector<uint8_t> data = kind == "kernel-like"      ? kernel_like_bytes(length)
                                      : kind == "reference-like" ? initramfs_like_bytes(length)
                                                                 : toolchain_mix_bytes(length);
    std::vector<uint8_t> packed;
    std::vector<host::output_bytes> contents = {{paths[0], data}};
    if (paths.size() == 2) {
      packed = reference_compress(data);
      contents.push_back({paths[1], packed});
    }
    std::string problem;
    if (!host::write_outputs(contents, problem)) {
      return fail(problem);
    }
    std::printf("%s: %zu bytes, CRC-32 %08x -> %s\n", kind.c_str(), data.size(),
                payload_crc32(data), paths[0].c_str());
    if (paths.size() == 2) {
      std::printf("%s: compressed (lc 1, lp 2, pb 2, 8 MiB dictionary) to %zu bytes, "
                  "%.2f:1, CRC-32 %08x -> %s\n",
                  kind.c_str(), packed.size(),
                  static_cast<double>(data.size()) / static_cast<double>(packed.size()),
                  payload_crc32(packed), paths[1].c_str());
    }
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& failure) {
    return fail(failure.what());
  }
  return 0;
}
