// The tool's files; contracts in tool_io.h.
#include "tool_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "run_cleanup.h"

namespace fs = std::filesystem;

namespace selvane::image {

namespace {

// A file descriptor closed when it goes.
struct descriptor {
    int fd;
    explicit descriptor(int value) : fd(value) {}
    ~descriptor() {
        if (fd >= 0) close(fd);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
};

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device node";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

bool write_all(int fd, const bytes& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A temporary file beside `target` holding `content`, registered for removal.
struct beside_file {
    std::string path;
    int slot = -1;
    ~beside_file() { discard(); }
    void discard() {
        if (slot < 0) return;
        const cleanup::signals_blocked blocked;
        unlink(path.c_str());
        cleanup::forget_file(slot);
        slot = -1;
    }
    // After the rename: the name no longer exists, nothing to remove.
    void keep() {
        cleanup::forget_file(slot);
        slot = -1;
    }
};

bool write_beside(const std::string& target, const bytes& content, beside_file& out,
                  std::string& error) {
    std::string pattern = target + ".partXXXXXX";
    int fd;
    {
        const cleanup::signals_blocked blocked;
        fd = mkstemp(pattern.data());
        if (fd < 0) {
            error = "cannot write " + target + ": " + std::strerror(errno);
            return false;
        }
        out.path = pattern;
        out.slot = cleanup::add_file(pattern.c_str());
        if (out.slot < 0) {
            close(fd);
            unlink(pattern.c_str());
            error = "cannot write " + target + ": its path is too long";
            return false;
        }
    }
    const descriptor file(fd);
    // mkstemp creates the file for the owner only; images are ordinary files.
    if (!write_all(fd, content) || fchmod(fd, 0644) != 0) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        out.discard();
        return false;
    }
    return true;
}

}  // namespace

bool read_file(const std::string& path, bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

input_file read_input(const std::string& path, uint64_t limit) {
    input_file input;
    const descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        input.error_number = errno;
        return input;
    }
    struct stat status;
    if (fstat(file.fd, &status) != 0) {
        input.result = input_file::status::read_error;
        input.error_number = errno;
        return input;
    }
    if (S_ISDIR(status.st_mode)) {
        input.result = input_file::status::directory;
        return input;
    }
    if (S_ISREG(status.st_mode) && uint64_t(status.st_size) > limit) {
        input.result = input_file::status::too_large;
        input.size = uint64_t(status.st_size);
        return input;
    }
    // Read in pieces up to the limit and one byte more: what comes from a device or a
    // FIFO has no length to look at first.
    constexpr size_t piece = 1 << 20;
    size_t held = 0;
    try {
        while (held <= limit) {
            const size_t want = size_t(std::min<uint64_t>(piece, limit + 1 - held));
            input.content.resize(held + want);
            const ssize_t n = read(file.fd, input.content.data() + held, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                input.result = input_file::status::read_error;
                input.error_number = errno;
                input.content.clear();
                return input;
            }
            if (n == 0) break;
            held += size_t(n);
        }
        input.content.resize(held);
    } catch (const std::bad_alloc&) {
        input.result = input_file::status::no_memory;
        bytes().swap(input.content);
        return input;
    }
    if (held > limit) {
        input.result = input_file::status::too_large;
        bytes().swap(input.content);
        return input;
    }
    input.result = input_file::status::read;
    return input;
}

std::string input_failure(const input_file& input, const std::string& what,
                          const std::string& path) {
    switch (input.result) {
    case input_file::status::cannot_open:
        return "cannot open the " + what + " " + path + ": " + std::strerror(input.error_number);
    case input_file::status::directory:
        return "the " + what + " " + path + " is a folder, not a file";
    case input_file::status::read_error:
        return "cannot read the " + what + " " + path + ": " + std::strerror(input.error_number);
    case input_file::status::no_memory:
        return "not enough memory to read the " + what + " " + path + ": out of memory";
    case input_file::status::too_large:
        return "the " + what + " " + path + " is too large";  // the caller names the limit
    case input_file::status::read:
        break;
    }
    return {};
}

std::optional<std::string> check_outputs(const std::string& raw_path,
                                         const std::string& elf_path) {
    struct stat raw_status, elf_status;
    const bool raw_exists = stat(raw_path.c_str(), &raw_status) == 0;
    const bool elf_exists = stat(elf_path.c_str(), &elf_status) == 0;
    std::error_code ignored;
    // Absolute first: weakly_canonical leaves a relative path that names no existing
    // file as it stands ("x.bin" against "./x.bin").
    const fs::path raw_canonical = fs::weakly_canonical(fs::absolute(raw_path, ignored), ignored);
    const fs::path elf_canonical = fs::weakly_canonical(fs::absolute(elf_path, ignored), ignored);
    const bool same_file = raw_exists && elf_exists && raw_status.st_dev == elf_status.st_dev &&
                           raw_status.st_ino == elf_status.st_ino;
    if (same_file || (!raw_canonical.empty() && raw_canonical == elf_canonical))
        return "--out " + raw_path + " and --elf " + elf_path +
               " name the same file: the raw image and the ELF form need a file each";
    const struct {
        const char* option;
        const std::string& path;
        bool exists;
        const struct stat& status;
    } outputs[] = {{"--out", raw_path, raw_exists, raw_status},
                   {"--elf", elf_path, elf_exists, elf_status}};
    for (const auto& output : outputs) {
        if (output.exists && !S_ISREG(output.status.st_mode))
            return std::string(output.option) + " " + output.path + " is " +
                   kind_of(output.status.st_mode) +
                   ", not a regular file: the build writes a new file and renames it over its "
                   "output, which would replace it";
    }
    return std::nullopt;
}

bool write_outputs(const std::string& raw_path, const bytes& raw, const std::string& elf_path,
                   const bytes& elf, std::string& error) {
    beside_file raw_temporary, elf_temporary;
    if (!write_beside(raw_path, raw, raw_temporary, error) ||
        !write_beside(elf_path, elf, elf_temporary, error))
        return false;

    const cleanup::signals_blocked blocked;
    // The first output: swapped with its old file when there is one, so that the old
    // bytes can come back if the second rename fails.
    struct stat old_status;
    const bool raw_existed = lstat(raw_path.c_str(), &old_status) == 0;
    bool swapped = false;
    if (raw_existed &&
        renameat2(AT_FDCWD, raw_temporary.path.c_str(), AT_FDCWD, raw_path.c_str(),
                  RENAME_EXCHANGE) == 0) {
        swapped = true;  // the temporary's name now holds the old image
    } else if (rename(raw_temporary.path.c_str(), raw_path.c_str()) == 0) {
        raw_temporary.keep();
    } else {
        error = "cannot write " + raw_path + ": " + std::strerror(errno);
        return false;
    }

    if (rename(elf_temporary.path.c_str(), elf_path.c_str()) != 0) {
        error = "cannot write " + elf_path + ": " + std::strerror(errno);
        if (swapped) {
            renameat2(AT_FDCWD, raw_temporary.path.c_str(), AT_FDCWD, raw_path.c_str(),
                      RENAME_EXCHANGE);
        } else if (!raw_existed) {
            unlink(raw_path.c_str());
        } else {
            error += "; " + raw_path + " was replaced already (its file system cannot swap "
                     "two names, so its old bytes cannot come back)";
        }
        return false;
    }
    elf_temporary.keep();
    // The old image, now under the temporary's name, goes when raw_temporary does.
    return true;
}

std::optional<uint64_t> parse_size(const std::string& text) {
    size_t digits_end = 0;
    uint64_t value = 0;
    const bool is_hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    size_t i = is_hex ? 2 : 0;
    const size_t first = i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (is_hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (is_hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        const uint64_t base = is_hex ? 16 : 10;
        if (value > (UINT64_MAX - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    digits_end = i;
    if (digits_end == first) return std::nullopt;
    const std::string suffix = text.substr(digits_end);
    uint64_t scale = 1;
    if (suffix == "KiB") scale = 1024;
    else if (suffix == "MiB") scale = 1024 * 1024;
    else if (!suffix.empty()) return std::nullopt;
    if (value > UINT64_MAX / scale) return std::nullopt;
    return value * scale;
}

}  // namespace selvane::image
