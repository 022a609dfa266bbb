// A host tool's input file, read with a bound: never more than the limit and one byte,
// so that a folder, a device such as /dev/zero, a FIFO or a file of gigabytes is
// refused with its cause, instead of being read whole or ending the tool by an abort.
#ifndef SELVANE_HOST_INPUT_FILE_H
#define SELVANE_HOST_INPUT_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace selvane::host {

using bytes = std::vector<uint8_t>;

// An input file as read_input found it.
struct input_file {
    enum class status {
        read,         // `content` holds the whole file, at most `limit` bytes
        cannot_open,  // open() failed (a missing file, no permission): `error_number`
        directory,    // the path names a folder; nothing was read
        too_large,    // more than `limit` bytes: `size` holds the length of a regular
                      // file, refused by it before anything was read; `size` is nullopt
                      // for anything else (a device, a FIFO), refused once `limit` + 1
                      // bytes had come
        read_error,   // fstat() or read() failed (EINTR is retried): `error_number`
        no_memory,    // the memory for the content could not be had
    };
    status result = status::cannot_open;
    bytes content;                 // read: the file's bytes; otherwise empty, its memory
                                   // given back
    std::optional<uint64_t> size;  // too_large only, as above
    int error_number = 0;          // cannot_open, read_error: errno
};

// Reads the file at `path` if it holds at most `limit` bytes (`limit` below SIZE_MAX).
// A regular file is refused by its length, unread; its content takes one allocation
// of its length and one byte (the byte tells a file that grew while it was read). Any
// other kind is read in growing pieces up to `limit` + 1 bytes. Never throws.
input_file read_input(const std::string& path, uint64_t limit);

// The message for an input that was not read, to follow the tool's name: `name` is what
// the file is called there ("the kernel /x/k.bin", or the path alone), `limit` what the
// bound is called ("24772608 bytes", "the RAM's 67108864 bytes"). One sentence a cause:
//   cannot_open  "cannot open NAME: <strerror>"
//   directory    "NAME is a folder, not a file"
//   too_large    "NAME holds N bytes, more than LIMIT", or without a size
//                "NAME holds more than LIMIT"
//   read_error   "cannot read NAME: <strerror>"
//   no_memory    "not enough memory to read NAME: out of memory"
// and "" for `read`.
std::string input_failure(const input_file& input, const std::string& name,
                          const std::string& limit);

}  // namespace selvane::host

#endif
