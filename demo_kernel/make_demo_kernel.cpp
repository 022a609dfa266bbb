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
//
// N is decimal or 0x hexadecimal, from the program's length to 0x017A0000 (the
// largest kernel the loader takes). The output is written beside FILE under a
// temporary name and renamed over it once complete, so a failed run (a full disk, a
// memory failure, SIGINT, SIGTERM or SIGHUP) leaves FILE as it was and no temporary
// behind; FILE must be a regular file (not a symbolic link) or not exist yet. Files and
// signals are handled by the host tools' shared code (host/).
//
// Exit status: 0 written; 1 refused or failed, with the cause on standard error and
// nothing written; 2 bad usage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo_kernel.h"
#include "host/input_file.h"
#include "host/option_number.h"
#include "host/output_files.h"
#include "host/run_cleanup.h"
#include "payload_data.h"

#ifndef DEMO_KERNEL_PROGRAM
#define DEMO_KERNEL_PROGRAM "demo_kernel.bin"
#endif

namespace {

namespace host = selvane::host;

constexpr uint64_t default_length = 300000;

const char* const usage_text =
    "usage: make-demo-kernel [--length N] [--filler kernel|initramfs] [--program FILE] --out FILE\n";

int usage(const std::string& why) {
    std::fprintf(stderr, "make-demo-kernel: %s\n%s", why.c_str(), usage_text);
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "make-demo-kernel: %s\n", why.c_str());
    return 1;
}

void put_be32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

void pad(std::vector<uint8_t>& kernel, uint64_t length, const std::string& filler) {
    const size_t pad = size_t(length) - kernel.size();
    if (filler == "initramfs") {
        const std::vector<uint8_t> bytes = initramfs_like_bytes(pad);
        kernel.insert(kernel.end(), bytes.begin(), bytes.end());
        return;
    }
    // The binaries in a row, repeated when the kernel is longer than they are.
    uintmax_t available = 0;
    for (const std::string& file : mips_binary_files()) available += std::filesystem::file_size(file);
    const std::vector<uint8_t> bytes = kernel_like_bytes(size_t(std::min<uintmax_t>(available, pad)));
    if (bytes.empty() && pad > 0) throw std::runtime_error("payload data: the MIPS binaries are empty");
    while (kernel.size() < length)
        kernel.insert(kernel.end(), bytes.begin(),
                      bytes.begin() + long(std::min<size_t>(bytes.size(), size_t(length) - kernel.size())));
}

int make_demo_kernel(int argc, char** argv) {
    uint64_t length = default_length;
    std::string length_text = std::to_string(default_length);
    bool length_too_large = false;
    std::string program = DEMO_KERNEL_PROGRAM;
    std::string filler = "kernel";
    std::string out_path;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option != "--length" && option != "--program" && option != "--filler" && option != "--out")
            return usage("unknown option " + option);
        if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage(option + " needs a value");
        const char* value = argv[++i];
        if (option == "--length") {
            length_text = value;
            const host::option_number parsed = host::parse_number(value);
            if (parsed.result == host::option_number::status::not_a_number)
                return usage("--length takes a number of bytes (decimal or 0x hexadecimal), not '" +
                             length_text + "'");
            length = parsed.value;
            length_too_large = parsed.result == host::option_number::status::too_wide;
        } else if (option == "--program") {
            program = value;
        } else if (option == "--filler") {
            filler = value;
            if (filler != "kernel" && filler != "initramfs")
                return usage("--filler takes kernel or initramfs, not '" + filler + "'");
        } else {
            out_path = value;
        }
    }
    if (out_path.empty()) return usage("no --out FILE given");

    if (const auto refusal = host::check_outputs({{"--out", out_path}}))
        return fail("refused: " + refusal->message);

    // The program must fit in the kernel, so it can hold at most the largest kernel.
    host::input_file input = host::read_input(program, DEMO_KERNEL_MAX_LENGTH);
    if (input.result != host::input_file::status::read)
        return fail("refused: " + host::input_failure(input, "the kernel program " + program,
                                                      std::to_string(DEMO_KERNEL_MAX_LENGTH) +
                                                          " bytes (the largest kernel)"));
    std::vector<uint8_t>& kernel = input.content;
    if (kernel.size() < DEMO_KERNEL_HEADER_END ||
        demo_kernel::read_be32(kernel.data() + DEMO_KERNEL_MAGIC_OFFSET) != DEMO_KERNEL_MAGIC)
        return fail(program + " is not the demo kernel program");
    if (length_too_large || length < kernel.size() || length > DEMO_KERNEL_MAX_LENGTH)
        return fail("length " + length_text + " outside " + std::to_string(kernel.size()) + " (the program) .. " +
                    std::to_string(DEMO_KERNEL_MAX_LENGTH));

    // The temporary beside the output from the start: a place that cannot be written is
    // refused before the padding's work.
    host::output_files out({out_path});
    std::string error;
    if (!out.create(error)) return fail(error);
    try {
        pad(kernel, length, filler);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& cause) {
        return fail(std::string("no filler bytes: ") + cause.what());
    }
    put_be32(kernel.data() + DEMO_KERNEL_LENGTH_OFFSET, uint32_t(length));
    put_be32(kernel.data() + DEMO_KERNEL_CHECKSUM_OFFSET, 0);
    put_be32(kernel.data() + DEMO_KERNEL_CHECKSUM_OFFSET, demo_kernel::checksum(kernel.data(), uint32_t(length)));
    if (!out.write(0, kernel, error) || !out.commit(error)) return fail(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    host::cleanup::install_signal_handlers();
    try {
        return make_demo_kernel(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail("memory failure: not enough memory to make the kernel; nothing written");
    } catch (const std::exception& cause) {
        return fail(std::string("failed: ") + cause.what() + "; nothing written");
    }
}
