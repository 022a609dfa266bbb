// Reading the benchmark programs' input files: only regular files, and never more
// than a stated number of bytes, so that a directory, a device or an endless file is
// refused with a message instead of being read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boot/memory_map.h"

// Longest raw payload: the largest kernel that the loader takes.
inline constexpr size_t raw_input_limit = KERNEL_SIZE_LIMIT;
// Longest compressed payload: twice the largest kernel, far above what LZMA makes of
// any kernel within the limit (incompressible data grows by well under 1%).
inline constexpr size_t compressed_input_limit = 2 * size_t{KERNEL_SIZE_LIMIT};

// The bytes of the regular file at `path`, or nothing with the cause in `error`
// ("<path>: ..."): when it cannot be read, is not a regular file, or holds more than
// `limit` bytes (at most limit + 1 bytes are read to find out).
std::optional<std::vector<uint8_t>> read_input(const std::string& path, size_t limit,
                                               std::string& error);

// A benchmark's two inputs: a payload's raw bytes and its compressed form.
struct payload_files {
  std::vector<uint8_t> raw;
  std::vector<uint8_t> compressed;
};

// Both files through read_input with their limits, or nothing with the cause in
// `error`; an empty raw file is refused too (there is nothing to measure).
std::optional<payload_files> read_payload_files(const std::string& raw_path,
                                                const std::string& compressed_path,
                                                std::string& error);
