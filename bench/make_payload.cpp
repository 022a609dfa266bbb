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
// temporary file behind (SIGINT, SIGTERM and SIGHUP wait while the files are written).
// Exit status 0 on success, 1 on a failure (with its cause), 2 on bad usage.
#include "payload_data.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boot/memory_map.h"

namespace {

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
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 10) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
  }
  if (value == 0 || value > KERNEL_SIZE_LIMIT) {
    return std::nullopt;
  }
  return static_cast<size_t>(value);
}

// Why `path` cannot take an output file, or nothing: an existing path must be a
// regular file (a device, a FIFO or a directory would be replaced by a file).
std::optional<std::string> output_refusal(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    return std::nullopt;  // a new file; a missing directory shows when it is written
  }
  if (!S_ISREG(info.st_mode)) {
    return path + " exists and is not a regular file";
  }
  return std::nullopt;
}

// The same file by its path (also where neither exists yet) or, for existing files,
// by its device and inode (a hard link).
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error_a, error_b;
  const std::filesystem::path path_a = std::filesystem::weakly_canonical(a, error_a);
  const std::filesystem::path path_b = std::filesystem::weakly_canonical(b, error_b);
  if (a == b || (!error_a && !error_b && path_a == path_b)) {
    return true;
  }
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// One output: written beside its target under a temporary name, renamed by commit().
struct pending_file {
  std::string target;
  std::string temporary;  // empty until written
};

// Writes `content` beside `file.target`; on failure nothing is left behind.
std::optional<std::string> write_beside(pending_file& file, const std::vector<uint8_t>& content) {
  std::string pattern = file.target + ".partXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    return "cannot write " + file.target + ": " + std::strerror(errno);
  }
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      const std::string cause = n < 0 ? std::strerror(errno) : "nothing written";
      close(fd);
      unlink(name.data());
      return "cannot write " + file.target + ": " + cause;
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file for the owner only; payloads are ordinary files.
  if (fchmod(fd, 0644) != 0 || close(fd) != 0) {
    const std::string cause = std::strerror(errno);
    unlink(name.data());
    return "cannot write " + file.target + ": " + cause;
  }
  file.temporary = name.data();
  return std::nullopt;
}

void discard(std::vector<pending_file>& files) {
  for (pending_file& file : files) {
    if (!file.temporary.empty()) {
      unlink(file.temporary.c_str());
      file.temporary.clear();
    }
  }
}

// Writes every file beside its target, then renames them all. SIGINT, SIGTERM and
// SIGHUP are held back meanwhile (they take effect once this returns), so that no
// temporary file outlives the run.
std::optional<std::string> write_all(std::vector<pending_file>& files,
                                     const std::vector<const std::vector<uint8_t>*>& contents) {
  sigset_t held, previous;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigprocmask(SIG_BLOCK, &held, &previous);
  std::optional<std::string> problem;
  for (size_t i = 0; i < files.size() && !problem; ++i) {
    problem = write_beside(files[i], *contents[i]);
  }
  for (size_t i = 0; i < files.size() && !problem; ++i) {
    if (std::rename(files[i].temporary.c_str(), files[i].target.c_str()) != 0) {
      problem = "cannot write " + files[i].target + ": " + std::strerror(errno);
    } else {
      files[i].temporary.clear();
    }
  }
  discard(files);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return problem;
}

}  // namespace

int main(int argc, char** argv) {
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
  std::vector<pending_file> files;
  for (size_t i = 1; i < positional.size(); ++i) {
    files.push_back({positional[i], {}});
  }
  if (files.size() == 2 && same_file(files[0].target, files[1].target)) {
    return usage("the raw and the compressed file are the same: " + files[1].target);
  }
  for (const pending_file& file : files) {
    if (const std::optional<std::string> refusal = output_refusal(file.target)) {
      return fail(*refusal);
    }
  }

  try {
    const std::vector<uint8_t> data = kind == "kernel-like"      ? kernel_like_bytes(length)
                                      : kind == "reference-like" ? initramfs_like_bytes(length)
                                                                 : toolchain_mix_bytes(length);
    std::vector<uint8_t> packed;
    std::vector<const std::vector<uint8_t>*> contents = {&data};
    if (files.size() == 2) {
      packed = reference_compress(data);
      contents.push_back(&packed);
    }
    if (const std::optional<std::string> problem = write_all(files, contents)) {
      return fail(*problem);
    }
    std::printf("%s: %zu bytes, CRC-32 %08x -> %s\n", kind.c_str(), data.size(),
                payload_crc32(data), files[0].target.c_str());
    if (files.size() == 2) {
      std::printf("%s: compressed (lc 1, lp 2, pb 2, 8 MiB dictionary) to %zu bytes, "
                  "%.2f:1, CRC-32 %08x -> %s\n",
                  kind.c_str(), packed.size(),
                  static_cast<double>(data.size()) / static_cast<double>(packed.size()),
                  payload_crc32(packed), files[1].target.c_str());
    }
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& failure) {
    return fail(failure.what());
  }
  return 0;
}
