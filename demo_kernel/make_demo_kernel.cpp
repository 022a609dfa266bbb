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
// behind; FILE must be a regular file or not exist yet.
//
// Exit status: 0 written; 1 refused or failed, with the cause on standard error and
// nothing written; 2 bad usage.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "payload_data.h"
#include "demo_kernel.h"

#ifndef DEMO_KERNEL_PROGRAM
#define DEMO_KERNEL_PROGRAM "demo_kernel.bin"
#endif

namespace {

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

// A decimal or 0x hexadecimal number, nothing before or after it. `too_large` tells
// a number wider than 64 bits from text that is no number at all.
bool parse_length(const char* text, uint64_t& value, bool& too_large) {
    too_large = false;
    if (!(*text >= '0' && *text <= '9')) return false;  // no sign, no white space
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 0);
    if (*end != '\0') return false;
    too_large = errno == ERANGE;
    return true;
}

// Reads `path` whole when it holds at most `limit` bytes. A regular file is measured
// first; anything else (a pipe, a device) is read up to one byte past the limit, so
// that an endless input is refused without filling the memory. On failure `error`
// says why, to follow the file's name.
bool read_at_most(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) > limit) {
        close(fd);
        error = "holds " + std::to_string(info.st_size) + " bytes, more than " + std::to_string(limit) + " bytes";
        return false;
    }
    bytes.clear();
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > limit) {
            close(fd);
            error = "holds more than " + std::to_string(limit) + " bytes";
            return false;
        }
    }
    close(fd);
    return true;
}

void put_be32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// ---- the output, written beside its place and renamed -------------------------------

// The temporary file's name while it exists, for the signal handler. Set and cleared
// with the handled signals blocked, so the handler sees either no name or a whole one.
char temporary_name[4096];
const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temporary_and_die(int signal_number) {
    if (temporary_name[0] != '\0') unlink(temporary_name);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Catches the signals that end a run from outside, except those that were ignored
// when the tool started (nohup, a background job), which stay ignored. SIGXFSZ is
// ignored so that a write past the file size limit fails with EFBIG, which is
// reported and cleaned up like a full disk.
void install_signal_handlers() {
    for (const int number : cleanup_signals) {
        struct sigaction action {};
        sigaction(number, nullptr, &action);
        if (action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = remove_temporary_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

void block_cleanup_signals(bool block, sigset_t& saved) {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : cleanup_signals) sigaddset(&set, number);
    if (block) sigprocmask(SIG_BLOCK, &set, &saved);
    else sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// A temporary file beside the output: created before the long work, so that a place
// that cannot be written is refused at once; removed by the destructor unless it was
// renamed into place.
class output_file {
public:
    bool open_beside(const std::string& target, std::string& error) {
        target_ = target;
        const std::string pattern = target + ".partXXXXXX";
        if (pattern.size() >= sizeof temporary_name) {
            error = "the name is too long";
            return false;
        }
        sigset_t saved;
        block_cleanup_signals(true, saved);
        std::memcpy(temporary_name, pattern.c_str(), pattern.size() + 1);
        fd_ = mkstemp(temporary_name);
        if (fd_ < 0) {
            error = std::strerror(errno);
            temporary_name[0] = '\0';
        }
        block_cleanup_signals(false, saved);
        return fd_ >= 0;
    }

    bool write_and_rename(const std::vector<uint8_t>& content, std::string& error) {
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = write(fd_, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? std::strerror(errno) : "nothing written";
                return false;
            }
            done += size_t(n);
        }
        // mkstemp makes the file for the owner only; a kernel file is an ordinary one.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
        const int closed = close(fd_);
        fd_ = -1;
        if (closed != 0) {
            error = std::strerror(errno);
            return false;
        }
        sigset_t saved;
        block_cleanup_signals(true, saved);
        const bool renamed = std::rename(temporary_name, target_.c_str()) == 0;
        if (!renamed) error = std::strerror(errno);
        else temporary_name[0] = '\0';
        block_cleanup_signals(false, saved);
        return renamed;
    }

    ~output_file() {
        if (fd_ >= 0) close(fd_);
        sigset_t saved;
        block_cleanup_signals(true, saved);
        if (temporary_name[0] != '\0') unlink(temporary_name);
        temporary_name[0] = '\0';
        block_cleanup_signals(false, saved);
    }

private:
    std::string target_;
    int fd_ = -1;
};

// What a path that exists but is not a regular file is, for the refusal.
const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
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
            if (!parse_length(value, length, length_too_large))
                return usage("--length takes a number of bytes (decimal or 0x hexadecimal), not '" +
                             length_text + "'");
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

    struct stat info {};
    if (stat(out_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return fail("refused: " + out_path + " is " + file_kind(info.st_mode) +
                    ", not a regular file; the output must be a file to write");

    std::vector<uint8_t> kernel;
    std::string error;
    // The program must fit in the kernel, so it can hold at most the largest kernel.
    if (!read_at_most(program, DEMO_KERNEL_MAX_LENGTH, kernel, error))
        return fail("refused: the kernel program " + program + " " + error +
                    (error.compare(0, 5, "holds") == 0 ? " (the largest kernel)" : ""));
    if (kernel.size() < DEMO_KERNEL_HEADER_END ||
        demo_kernel::read_be32(kernel.data() + DEMO_KERNEL_MAGIC_OFFSET) != DEMO_KERNEL_MAGIC)
        return fail(program + " is not the demo kernel program");
    if (length_too_large || length < kernel.size() || length > DEMO_KERNEL_MAX_LENGTH)
        return fail("length " + length_text + " outside " + std::to_string(kernel.size()) + " (the program) .. " +
                    std::to_string(DEMO_KERNEL_MAX_LENGTH));

    output_file out;
    if (!out.open_beside(out_path, error)) return fail("cannot write " + out_path + ": " + error);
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
    if (!out.write_and_rename(kernel, error)) return fail("cannot write " + out_path + ": " + error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    install_signal_handlers();
    try {
        return make_demo_kernel(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail("memory failure: not enough memory to make the kernel; nothing written");
    } catch (const std::exception& cause) {
        return fail(std::string("failed: ") + cause.what() + "; nothing written");
    }
}
