// make-demo-kernel: writes a demo kernel file of a chosen length.
//
//   make-demo-kernel [--length N] [--filler kernel|initramfs] [--program FILE] --out FILE
//
// Takes the cross-built demo kernel program (its raw bytes, linked for 0x80060000),
// pads it to N bytes (default 300000) with real MIPS code and data from the cross
// toolchain's binaries (bench/payload_data.h): "kernel" (the default) takes them as
// they are (repeated when the kernel is longer than they are), "initramfs" mixes in
// already compressed blocks as an initial RAM file system holds them; so the file
// compresses as a real kernel does, not as a run of zeros. Then it patches the
// file's length and its checksum into the header (demo_kernel.h) and writes FILE.
// The same arguments always give the same bytes on the same toolchain.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "payload_data.h"
#include "demo_kernel.h"

#ifndef DEMO_KERNEL_PROGRAM
#define DEMO_KERNEL_PROGRAM "demo_kernel.bin"
#endif

namespace {

constexpr uint32_t default_length = 300000;

bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void put_be32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

int usage() {
    std::fprintf(stderr,
                 "usage: make-demo-kernel [--length N] [--filler kernel|initramfs] [--program FILE] --out FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t length = default_length;
    std::string program = DEMO_KERNEL_PROGRAM;
    std::string filler = "kernel";
    std::string out_path;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (option == "--length") {
            char* end = nullptr;
            length = std::strtoull(value, &end, 0);
            if (*value == '\0' || *end != '\0') return usage();
        } else if (option == "--program") {
            program = value;
        } else if (option == "--filler") {
            filler = value;
            if (filler != "kernel" && filler != "initramfs") return usage();
        } else if (option == "--out") {
            out_path = value;
        } else {
            return usage();
        }
    }
    if (out_path.empty()) return usage();

    std::vector<uint8_t> kernel;
    if (!read_file(program, kernel)) {
        std::fprintf(stderr, "make-demo-kernel: cannot read the kernel program %s\n", program.c_str());
        return 1;
    }
    if (kernel.size() < DEMO_KERNEL_HEADER_END ||
        demo_kernel::read_be32(kernel.data() + DEMO_KERNEL_MAGIC_OFFSET) != DEMO_KERNEL_MAGIC) {
        std::fprintf(stderr, "make-demo-kernel: %s is not the demo kernel program\n", program.c_str());
        return 1;
    }
    if (length < kernel.size() || length > DEMO_KERNEL_MAX_LENGTH) {
        std::fprintf(stderr, "make-demo-kernel: length %llu outside %zu (the program) .. %u\n",
                     static_cast<unsigned long long>(length), kernel.size(), DEMO_KERNEL_MAX_LENGTH);
        return 1;
    }
    try {
        const size_t pad = size_t(length) - kernel.size();
        if (filler == "initramfs") {
            const std::vector<uint8_t> bytes = initramfs_like_bytes(pad);
            kernel.insert(kernel.end(), bytes.begin(), bytes.end());
        } else {
            // The binaries in a row, repeated when the kernel is longer than they are.
            uintmax_t available = 0;
            for (const std::string& file : mips_binary_files()) available += std::filesystem::file_size(file);
            const std::vector<uint8_t> bytes = kernel_like_bytes(size_t(std::min<uintmax_t>(available, pad)));
            while (kernel.size() < length)
                kernel.insert(kernel.end(), bytes.begin(),
                              bytes.begin() + long(std::min<size_t>(bytes.size(), size_t(length) - kernel.size())));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-demo-kernel: no filler bytes: %s\n", error.what());
        return 1;
    }

    put_be32(kernel.data() + DEMO_KERNEL_LENGTH_OFFSET, uint32_t(length));
    put_be32(kernel.data() + DEMO_KERNEL_CHECKSUM_OFFSET, 0);
    put_be32(kernel.data() + DEMO_KERNEL_CHECKSUM_OFFSET,
             demo_kernel::checksum(kernel.data(), uint32_t(length)));

    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(kernel.data()), std::streamsize(kernel.size()));
    if (!out) {
        std::fprintf(stderr, "make-demo-kernel: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}
