// The files of the host tools' tests: whole files read and written, sparse files of any
// length, and what a folder holds, to compare before and after a run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tool_run {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space: a memory limit stops a tool
// before it starts.
constexpr bool memory_limits_work = false;
#else
constexpr bool memory_limits_work = true;
#endif

// The whole file; "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// The whole file into `out`; false when it cannot be opened or read.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out);

// Writes `content` as the whole file (created or truncated).
void write_file(const std::filesystem::path& path, std::string_view content);
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& content);

// A file of `size` zero bytes that takes no room: only its length is set.
void sparse_file(const std::filesystem::path& path, uint64_t size);

// Every entry of a folder by name: what a regular file of up to 1 MiB holds, "(N bytes)"
// for a longer one, "(folder)", "(symbolic link)", or "(not a regular file)" for the
// rest (FIFOs, devices, sockets). Links are not followed.
std::map<std::string, std::string> folder_state(const std::filesystem::path& folder);

}  // namespace tool_run
