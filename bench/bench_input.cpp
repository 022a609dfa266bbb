/*
 * Loads a benchmark's input files into memory under a byte limit. The pair reader calls the
 * single-file reader for the raw file first, and a failure there leaves the compressed file
 * unopened. Failures travel back as an empty optional, with the cause in the caller's string.
 */
#include "bench_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

std::optional<std::vector<uint8_t>> read_input(const std::string& path, size_t limit,
                                               std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + ": not a regular file";
    close(fd);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  // The spare byte tells a full file from an overlong one: with limit 1000, a 100-byte file gets
  // 101 bytes and ends on a zero read, while a 5000-byte file fills 1001 and is refused below.
  bytes.resize(std::min(static_cast<size_t>(info.st_size), limit) + 1);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      close(fd);
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
    // Here done is at least 1 and at most limit, so the new size always exceeds done and the next
    // read has room.
    if (done == bytes.size() && done <= limit) {
      bytes.resize(std::min(done * 2, limit + 1));  // the file grew while being read
    }
  }
  close(fd);
  if (done > limit) {
    error = path + ": more than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  bytes.resize(done);
  return bytes;
}

std::optional<payload_files> read_payload_files(const std::string& raw_path,
                                                const std::string& compressed_path,
                                                std::string& error) {
  std::optional<std::vector<uint8_t>> raw = read_input(raw_path, raw_input_limit, error);
  if (!raw) {
    return std::nullopt;
  }
  // read_input returns an empty file as a success, so emptiness is checked here.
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
