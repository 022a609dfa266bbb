// Bounded reading of an input file; contracts in input_file.h.
#include "host/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace selvane::host {

namespace {

// The first piece read from a stream (a device, a FIFO), which has no length to go by;
// each further piece doubles what is held, up to the limit and one byte.
constexpr uint64_t first_stream_piece = 1u << 20;

// Closes the descriptor however read_input ends, by a return or an exception. The returned result
// is built before this runs, so errno is read before close can change it.
struct descriptor {
    int fd;
    ~descriptor() { close(fd); }
};

// Builds a fresh result instead of changing the one being filled, so bytes read so far are never
// handed out with a failure.
input_file failed(input_file::status result, int error_number = 0) {
    input_file input;
    input.result = result;
    input.error_number = error_number;
    return input;
}

}  // namespace

input_file read_input(const std::string& path, uint64_t limit) {
    // Keeps `limit` + 1, a buffer size below, within size_t and from wrapping to 0.
    limit = std::min<uint64_t>(limit, SIZE_MAX - 1);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed(input_file::status::cannot_open, errno);
    const descriptor closing{fd};
    struct stat status;
    if (fstat(fd, &status) != 0) return failed(input_file::status::read_error, errno);
    // Opening a folder with O_RDONLY succeeds, so its kind has to be asked of the descriptor.
    if (S_ISDIR(status.st_mode)) return failed(input_file::status::directory);
    const bool regular = S_ISREG(status.st_mode);
    if (regular && uint64_t(status.st_size) > limit) {
        input_file input = failed(input_file::status::too_large);
        input.size = uint64_t(status.st_size);
        return input;
    }

    input_file input;
    size_t held = 0;
    try {
        // The spare byte shows the end without growing the buffer: a 10-byte file gets 11 bytes,
        // the first read can bring 10 and the next, asking for 1, brings 0. It also gives an empty
        // file a buffer above size 0, which doubling could not enlarge.
        const uint64_t first = regular ? uint64_t(status.st_size) + 1 : first_stream_piece;
        input.content.resize(size_t(std::min(first, limit + 1)));
        for (;;) {
            if (held == input.content.size()) {
                // Tested before growing: at `limit` + 1 bytes the buffer stays as it is, and a
                // read of 0 bytes would pass for the end. With a limit of 3 MiB, a stream's buffer
                // goes 1 MiB, 2 MiB, 3 MiB + 1 byte.
                if (held > limit) break;
                input.content.resize(size_t(std::min<uint64_t>(uint64_t(held) * 2, limit + 1)));
            }
            const ssize_t n = read(fd, input.content.data() + held, input.content.size() - held);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failed(input_file::status::read_error, errno);
            if (n == 0) break;
            held += size_t(n);
        }
    } catch (const std::bad_alloc&) {
        return failed(input_file::status::no_memory);
    }
    // More than the limit: a stream, or a regular file that grew while it was read.
    if (held > limit) return failed(input_file::status::too_large);
    input.content.resize(held);
    input.result = input_file::status::read;
    return input;
}

std::string input_failure(const input_file& input, const std::string& name,
                          const std::string& limit) {
    switch (input.result) {
    case input_file::status::cannot_open:
        return "cannot open " + name + ": " + std::strerror(input.error_number);
    case input_file::status::directory:
        return name + " is a folder, not a file";
    case input_file::status::too_large:
        if (input.size) return name + " holds " + std::to_string(*input.size) + " bytes, more than " + limit;
        return name + " holds more than " + limit;
    case input_file::status::read_error:
        return "cannot read " + name + ": " + std::strerror(input.error_number);
    case input_file::status::no_memory:
        return "not enough memory to read " + name + ": out of memory";
    case input_file::status::read:
        break;
    }
    return {};
}

}  // namespace selvane::host
