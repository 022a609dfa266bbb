#include "bench_input.h"

#include <utility>

#include "host/input_file.h"

std::optional<std::vector<uint8_t>> read_input(const std::string& path, size_t limit,
                                               std::string& error) {
  selvane::host::input_file input = selvane::host::read_input(path, limit);
  if (input.result != selvane::host::input_file::status::read) {
    error = selvane::host::input_failure(input, path, std::to_string(limit) + " bytes");
    return std::nullopt;
  }
  return std::move(input.content);
}

std::optional<payload_files> read_payload_files(const std::string& raw_path,
                                                const std::string& compressed_path,
                                                std::string& error) {
  std::optional<std::vector<uint8_t>> raw = read_input(raw_path, raw_input_limit, error);
  if (!raw) {
    return std::nullopt;
  }
  if (raw->empty()) {
    error = raw_path + ": empty";
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> compressed =
      read_input(compressed_path, compressed_input_limit, error);
  if (!compressed) {
    return std::nullopt;
  }
  return payload_files{std::move(*raw), std::move(*compressed)};
}
