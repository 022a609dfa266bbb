// Images for the boot tests: demo kernels from make-demo-kernel and loader images from
// selvane-image, built on demand into a private work folder of the test process and
// kept for the rest of the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boot_payloads.h"

namespace boot_test {

inline constexpr uint32_t load_address = 0x80060000;
inline constexpr uint32_t link_address = 0x81800000;
inline constexpr uint32_t line_size = 32;

// Arguments of a tool, one element each: no shell splits them.
using tool_arguments = std::vector<std::string>;

// A loader image as selvane-image wrote it, with the layout it reported.
struct loader_image {
    std::string raw_path, elf_path;
    bytes raw;                 // the raw image: 0x81800000 up to payload_end
    bytes kernel;              // the kernel it was built from (empty for --payload)
    bytes payload;             // the payload inside the raw image
    uint32_t kernel_size = 0;  // the low 32 bits of the payload header's size
    uint32_t messages_start = 0, messages_end = 0;  // the texts between code and payload
    uint32_t code_bytes = 0, message_bytes = 0;       // the summary's code and messages counts
    uint32_t payload_start = 0, payload_end = 0;
    uint32_t zeroed_data_start = 0, zeroed_data_end = 0, stack_top = 0;
    uint32_t loader_run = 0;   // the routine startup jumps to
    std::string tool_errors;   // what selvane-image printed on standard error (its warning)
};

// A demo kernel file of `length` bytes (make-demo-kernel), padded with the "kernel"
// or the "initramfs" filler.
const bytes& demo_kernel(uint32_t length, const std::string& filler = "kernel");

// The image for a kernel, compressed by selvane-image with its defaults or with the
// options given (e.g. {"--lc", "0", "--lp", "0", "--pb", "0"}).
const loader_image& image_for_kernel(const std::string& name, const bytes& kernel,
                                     const tool_arguments& options = {});
// The image around a payload taken as it stands (selvane-image --payload), which the
// tool's check finds bootable.
const loader_image& image_for_payload(const std::string& name, const bytes& payload,
                                      const tool_arguments& options = {});
// The image around a payload that cannot boot (bad properties, a data error, an end
// marker before the header's size), built on purpose with --allow-undecodable-payload;
// the tool's warning names what its check found.
const loader_image& image_for_undecodable_payload(const std::string& name, const bytes& payload);

// A copy of a raw image whose payload header says `size` bytes (low word; high word 0):
// for sizes the image build refuses. It has no ELF form.
loader_image with_header_size(const loader_image& image, uint32_t size);

// Runs make-demo-kernel with `arguments`; answers its exit status, its standard output
// and standard error in `output`.
int run_make_demo_kernel(const tool_arguments& arguments, std::string& output);

// The folder where this process writes its files.
const std::string& work_dir();

}  // namespace boot_test
