// The tool's files: its inputs, read with a bound; its outputs, checked before any work,
// written beside their places and renamed into place together; and the parser of the
// size options.
#ifndef SELVANE_BOOT_IMAGE_TOOL_TOOL_IO_H
#define SELVANE_BOOT_IMAGE_TOOL_TOOL_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace selvane::image {

using bytes = std::vector<uint8_t>;

// Reads a whole file, without a bound: for the tool's own intermediate files and for
// the tests. False when it cannot be read.
bool read_file(const std::string& path, bytes& out);

// An input file (the kernel or the payload) as read_input found it.
struct input_file {
    enum class status { read, cannot_open, directory, too_large, read_error, no_memory };
    status result = status::cannot_open;
    bytes content;                // all of it, when read
    std::optional<uint64_t> size; // too_large: the length of a regular file; nullopt for a
                                  // stream (a device, a FIFO) that held more than the limit
    int error_number = 0;         // cannot_open, read_error: errno
};
// Reads at most `limit` + 1 bytes of `path`: a regular file longer than `limit` is
// refused by its length without reading it, anything else (a device such as /dev/zero,
// a FIFO) once `limit` + 1 bytes have come. A directory is refused.
input_file read_input(const std::string& path, uint64_t limit);
// The message for an input that was not read: `what` is "kernel" or "payload".
std::string input_failure(const input_file& input, const std::string& what,
                          const std::string& path);

// Answers the refusal, or nullopt, for the two outputs before any work is done: the same
// file named twice (the same path once made canonical, or by device and inode the same
// existing file), or an existing output that is not a regular file (a folder, a device
// node, a FIFO, a socket), which a new file would replace.
std::optional<std::string> check_outputs(const std::string& raw_path,
                                         const std::string& elf_path);

// Writes `raw` and `elf` to temporary files beside their outputs ("<output>.partXXXXXX",
// registered for removal on every exit) and, only when both are complete, renames them
// into place, the signals blocked meanwhile. When the second rename fails, the first is
// undone: an output that existed gets its old bytes back, a new one is removed (an
// output that existed can only be restored where the file system can swap two names;
// elsewhere the message says that it was replaced). False with `error` set on any
// failure; no temporary file is left behind.
bool write_outputs(const std::string& raw_path, const bytes& raw, const std::string& elf_path,
                   const bytes& elf, std::string& error);

// Parses a size: a decimal or 0x-prefixed hexadecimal number with an optional
// suffix KiB or MiB. nullopt when it is not one.
std::optional<uint64_t> parse_size(const std::string& text);

}  // namespace selvane::image

#endif
