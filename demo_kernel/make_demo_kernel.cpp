// make-demo-kernel: writes a demo kernel file of a chosen length.
//
//   make-demo-kernel [--length N] [--program FILE] [--filler-dir DIR] --out FILE
//
// Takes the cross-built demo kernel program (its raw bytes, linked for 0x80060000),
// pads it to N bytes (default 300000) with real MIPS code and data: the regular
// files of the cross toolchain's library folder (default /usr/mips-linux-gnu/lib),
// in name order, repeated as often as needed. So the file compresses as a real
// kernel does, not as a run of zeros. Then it patches the file's length and its
// checksum into the header (demo_kernel.h) and writes FILE.
// The same arguments always give the same bytes on the same toolchain.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_kernel.h"

#ifndef DEMO_KERNEL_PROGRAM
#define DEMO_KERNEL_PROGRAM "demo_kernel.bin"
#endif

namespace {

constexpr uint32_t default_length = 300000;
constexpr const char* default_filler_dir = "/usr/mips-linux-gnu/lib";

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

// Appends filler bytes until `out` holds `length` bytes.
bool fill_from_libraries(const std::string& dir, std::vector<uint8_t>& out, size_t length) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        if (entry.is_regular_file() && !entry.is_symlink() && entry.file_size() > 0)
            files.push_back(entry.path());
    if (error || files.empty()) {
        std::fprintf(stderr, "make-demo-kernel: no filler files in %s\n", dir.c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> bytes;
    for (size_t index = 0; out.size() < length; index = (index + 1) % files.size()) {
        if (!read_file(files[index].string(), bytes)) {
            std::fprintf(stderr, "make-demo-kernel: cannot read %s\n", files[index].c_str());
            return false;
        }
        const size_t take = std::min(bytes.size(), length - out.size());
        out.insert(out.end(), bytes.begin(), bytes.begin() + take);
    }
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: make-demo-kernel [--length N] [--program FILE] [--filler-dir DIR] --out FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t length = default_length;
    std::string program = DEMO_KERNEL_PROGRAM;
    std::string filler_dir = default_filler_dir;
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
        } else if (option == "--filler-dir") {
            filler_dir = value;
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
    if (!fill_from_libraries(filler_dir, kernel, size_t(length))) return 1;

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
