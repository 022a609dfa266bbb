// The link run: the loader's code (the target build's archives, boot/loader.ld and the
// cross tools, listed in the target build's boot/loader-link.conf) linked with the
// payload in a private temporary folder, the raw image taken from the linked loader, and
// the layout read from its symbols. Every cross tool runs with an argument vector and no
// shell, and every path handed to one is absolute, so that no file name can be taken
// for an option.
#ifndef SELVANE_BOOT_IMAGE_TOOL_LINK_RUN_H
#define SELVANE_BOOT_IMAGE_TOOL_LINK_RUN_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image_limits.h"

namespace selvane::image {

using bytes = std::vector<uint8_t>;

// Runs `arguments[0]` (looked up in PATH when it has no slash) with exactly these
// arguments, no shell; its output goes to ours. Returns its exit status, or -1 when it
// could not be started or ended by a signal. While it runs, it is the child that a
// SIGINT, SIGTERM or SIGHUP stops before the run's files are removed (run_cleanup.h).
int run_program(const std::vector<std::string>& arguments);

// What loader-link.conf lists: the cross linker, assembler and objcopy, the link script
// and the link's inputs in order.
struct link_configuration {
    std::string ld, as, objcopy, script;
    std::vector<std::string> inputs;
};
// Reads `path` ("key=value" lines; # starts a comment). False with `error` set when it
// cannot be read or lacks a key.
bool read_configuration(const std::string& path, link_configuration& out, std::string& error);

// The private temporary folder of one run, selvane-image.XXXXXX in $TMPDIR (or /tmp
// when it is unset or empty), made absolute against the working folder. It and the
// files of the link inside it are registered for removal on every exit (run_cleanup.h);
// the destructor removes them.
class link_folder {
public:
    link_folder();
    ~link_folder();
    link_folder(const link_folder&) = delete;
    link_folder& operator=(const link_folder&) = delete;
    // Empty when the folder could not be made; `error` then tells why.
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    std::string path_, error_;
};

// The linked symbols that make the layout, in the order the summary prints them.
extern const std::pair<const char*, uint32_t layout::*> layout_symbols[9];

struct linked_loader {
    layout image;
    bytes raw;  // the raw image: loader_link_address up to payload_end
};
// Assembles `payload` into the .payload section, links it with the loader in `folder`,
// reads the layout from the linked symbols and takes the raw image. False with `error`
// set when a step fails, a symbol is missing, startup is not the first byte at the link
// address, or the raw image does not hold the payload at payload_start.
bool link_loader(const link_configuration& configuration, const link_folder& folder,
                 const bytes& payload, linked_loader& out, std::string& error);

}  // namespace selvane::image

#endif
