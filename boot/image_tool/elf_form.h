// The ELF form of the raw image, as the boot monitor takes it, and a reader of 32-bit
// big-endian ELF files: the image build reads the linked loader's symbols with it, and
// the tests read the ELF form back.
#ifndef SELVANE_BOOT_IMAGE_TOOL_ELF_FORM_H
#define SELVANE_BOOT_IMAGE_TOOL_ELF_FORM_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace selvane::image {

using bytes = std::vector<uint8_t>;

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

}  // namespace selvane::image

#endif
