// make-payload: writes one of the deterministic benchmark payloads to a file, and
// optionally its compressed form as the reference image compresses its kernel.
//
//   make-payload <kernel-like|initramfs-like> <raw file> [<compressed file>] [--length N]
//
// Prints the length and CRC-32 of the payload and, when asked for, the compressed
// size. Exit status 0 on success, 1 on a failure (with its cause), 2 on bad usage.
#include "payload_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: make-payload <kernel-like|initramfs-like> <raw file> "
               "[<compressed file>] [--length N]\n");
  return 2;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  size_t length = reference_kernel_length;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--length") == 0 && i + 1 < argc) {
      char* end = nullptr;
      length = std::strtoull(argv[++i], &end, 0);
      if (*end != '\0' || length == 0) {
        return usage();
      }
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() < 2 || positional.size() > 3) {
    return usage();
  }
  const std::string& kind = positional[0];
  if (kind != "kernel-like" && kind != "initramfs-like") {
    return usage();
  }
  try {
    const std::vector<uint8_t> data =
        kind == "kernel-like" ? kernel_like_bytes(length) : initramfs_like_bytes(length);
    write_file(positional[1], data);
    std::printf("%s: %zu bytes, CRC-32 %08x -> %s\n", kind.c_str(), data.size(),
                payload_crc32(data), positional[1].c_str());
    if (positional.size() == 3) {
      const std::vector<uint8_t> packed = reference_compress(data);
      write_file(positional[2], packed);
      std::printf("%s: compressed (lc 1, lp 2, pb 2, 8 MiB dictionary) to %zu bytes, "
                  "CRC-32 %08x -> %s\n",
                  kind.c_str(), packed.size(), payload_crc32(packed), positional[2].c_str());
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "make-payload: %s\n", failure.what());
    return 1;
  }
  return 0;
}
