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
