// The image build's pieces, each testable on its own: LZMA compression of the kernel
// into a payload, the payload header, the limits the image must keep, a reader of the
// linked ELF's symbols, the writer of the delivered ELF form, and a runner for the
// cross tools.
#ifndef SELVANE_BOOT_IMAGE_BUILD_H
#define SELVANE_BOOT_IMAGE_BUILD_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace selvane::image {

using bytes = std::vector<uint8_t>;

// Encoder settings; the defaults are those of the reference image.
struct lzma_settings {
    uint32_t lc = 1;
    uint32_t lp = 2;
    uint32_t pb = 2;
    uint32_t dictionary_size = 8u << 20;
};

constexpr uint32_t lzma_header_size = 13;

// Compresses `kernel` into a payload: the 13-byte header (properties byte
// (pb * 5 + lp) * 9 + lc, the dictionary size, the kernel's exact length as a 64-bit
// size, all least significant byte first) and the range-coded data, without an end
// marker. Returns false with `error` set when liblzma refuses the settings or fails.
bool compress_kernel(const bytes& kernel, const lzma_settings& settings, bytes& payload,
                     std::string& error);

// What the payload header says. `properties_valid` is false for a properties byte of
// 225 or more; lc, lp and pb are then 0.
struct payload_header {
    uint32_t properties = 0;
    bool properties_valid = false;
    uint32_t lc = 0, lp = 0, pb = 0;
    uint32_t dictionary_size = 0;
    uint64_t uncompressed_size = 0;
};
// Reads the header of `payload`; nullopt when it holds fewer than 13 bytes.
std::optional<payload_header> read_payload_header(const bytes& payload);

// Bytes of the probability workspace for lc and lp: 4 * (1846 + (768 << (lc + lp))).
uint64_t workspace_size(uint32_t lc, uint32_t lp);

// The layout of a linked loader, read from its symbols.
struct layout {
    uint32_t loader_link_address = 0;
    uint32_t loader_run = 0;  // the routine that startup jumps to
    uint32_t messages_start = 0, messages_end = 0;
    uint32_t payload_start = 0, payload_end = 0;
    uint32_t zeroed_data_start = 0, zeroed_data_end = 0;
    uint32_t stack_top = 0;
};

// The limits, each returning nullopt when kept or the refusal message, which names
// the limit and the numbers.
std::optional<std::string> check_kernel_size(uint64_t kernel_size);
std::optional<std::string> check_copy_length(const layout& image);
// `lc` and `lp` of the payload; the workspace's end must lie within `ram_size` bytes
// of RAM counted from physical address 0.
std::optional<std::string> check_workspace(const layout& image, uint32_t lc, uint32_t lp,
                                           uint64_t ram_size);

// Offsets of the ELF form for a raw image of `image_length` bytes.
struct elf_form_layout {
    uint32_t segment_offset = 0;
    uint32_t symbol_table_offset = 0;
    uint32_t symbol_names_offset = 0;
    uint32_t section_names_offset = 0;
    uint32_t section_headers_offset = 0;
    uint32_t file_size = 0;
};
elf_form_layout elf_form_offsets(uint32_t image_length);

// The ELF form of a raw image: a 32-bit big-endian MIPS executable with one loadable
// segment at the load address holding `raw_image` byte for byte, the sections null,
// .text, .symtab, .strtab and .shstrtab, and the six symbols (null, .text's section
// symbol, startup, _binary_loader_bin_size, _binary_loader_bin_start,
// _binary_loader_bin_end).
bytes elf_form(const bytes& raw_image);

// A 32-bit big-endian ELF file read back: header fields, program and section headers
// and symbols, as the tests and the build look at them.
struct elf_section {
    std::string name;
    uint32_t name_offset, type, flags, address, offset, size, link, info, alignment,
        entry_size;
};
struct elf_symbol {
    std::string name;
    uint32_t name_offset, value, size;
    uint8_t info, other;
    uint16_t section;
};
struct elf_segment {
    uint32_t type, offset, virtual_address, physical_address, file_size, memory_size, flags,
        alignment;
};
struct elf_file {
    uint8_t ident[16];
    uint16_t type, machine;
    uint32_t version, entry, program_header_offset, section_header_offset, flags;
    uint16_t header_size, program_header_size, program_header_count, section_header_size,
        section_header_count, section_names_index;
    std::vector<elf_segment> segments;
    std::vector<elf_section> sections;
    std::vector<elf_symbol> symbols;  // of the first SHT_SYMTAB section
};
// Parses `file`; returns false with `error` set when it is not a well-formed
// 32-bit big-endian ELF file (every table must lie within the file).
bool read_elf(const bytes& file, elf_file& out, std::string& error);

// Symbol name -> value of a parsed file.
std::map<std::string, uint32_t> symbol_values(const elf_file& file);

// Runs `arguments[0]` (looked up in PATH when it has no slash) with exactly these
// arguments, no shell; its output goes to ours. Returns its exit status, or -1 when it
// could not be started or ended by a signal.
int run_program(const std::vector<std::string>& arguments);

// Reads a whole file; false when it cannot be read.
bool read_file(const std::string& path, bytes& out);

// Parses a size: a decimal or 0x-prefixed hexadecimal number with an optional
// suffix KiB or MiB. nullopt when it is not one.
std::optional<uint64_t> parse_size(const std::string& text);

}  // namespace selvane::image

#endif
