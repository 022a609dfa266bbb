// The ELF form and the ELF reader; contracts in elf_form.h.
#include "elf_form.h"

#include <algorithm>
#include <cstring>

#include "boot/memory_map.h"

namespace selvane::image {

namespace {

// Big-endian fields of the ELF form, written at a fixed offset.
void put_be16(bytes& out, size_t offset, uint16_t value) {
    out[offset] = uint8_t(value >> 8);
    out[offset + 1] = uint8_t(value);
}
void put_be32(bytes& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[offset + i] = uint8_t(value >> (24 - 8 * i));
}
uint16_t get_be16(const bytes& in, size_t offset) {
    return uint16_t(in[offset] << 8 | in[offset + 1]);
}
uint32_t get_be32(const bytes& in, size_t offset) {
    return uint32_t(in[offset]) << 24 | uint32_t(in[offset + 1]) << 16 |
           uint32_t(in[offset + 2]) << 8 | uint32_t(in[offset + 3]);
}

uint32_t align4(uint32_t value) { return (value + 3u) & ~3u; }

// ELF constants used by the writer and the reader.
constexpr uint32_t elf_header_size = 52;
constexpr uint32_t program_header_size = 32;
constexpr uint32_t section_header_size = 40;
constexpr uint32_t symbol_size = 16;
constexpr uint32_t segment_offset = 0x1000;
constexpr uint16_t et_exec = 2;
constexpr uint16_t em_mips = 8;
constexpr uint32_t pt_load = 1;
constexpr uint32_t pf_read_execute = 4 | 1;
constexpr uint32_t sht_progbits = 1, sht_symtab = 2, sht_strtab = 3;
constexpr uint32_t shf_alloc_execute = 2 | 4;
constexpr uint8_t stb_local_stt_section = 0 << 4 | 3;
constexpr uint8_t stb_global_stt_notype = 1 << 4 | 0;
constexpr uint16_t shn_abs = 0xFFF1;
constexpr uint16_t text_section_index = 1;

// Names in the order of the symbols, and of the sections.
constexpr const char* symbol_names[] = {"startup", "_binary_loader_bin_size",
                                        "_binary_loader_bin_start", "_binary_loader_bin_end"};
constexpr const char* section_names[] = {".text", ".symtab", ".strtab", ".shstrtab"};

// A string table: NUL, then each name with its NUL; offsets of the names.
std::string string_table(const char* const* names, size_t count, std::vector<uint32_t>& offsets) {
    std::string table(1, '\0');
    for (size_t i = 0; i < count; ++i) {
        offsets.push_back(uint32_t(table.size()));
        table += names[i];
        table += '\0';
    }
    return table;
}

}  // namespace

elf_form_layout elf_form_offsets(uint32_t image_length) {
    std::vector<uint32_t> unused;
    const uint32_t names = uint32_t(string_table(symbol_names, 4, unused).size());
    const uint32_t section_names_size = uint32_t(string_table(section_names, 4, unused).size());
    elf_form_layout layout;
    layout.segment_offset = segment_offset;
    layout.symbol_table_offset = align4(segment_offset + image_length);
    layout.symbol_names_offset = layout.symbol_table_offset + 6 * symbol_size;
    layout.section_names_offset = layout.symbol_names_offset + names;
    layout.section_headers_offset = align4(layout.section_names_offset + section_names_size);
    layout.file_size = layout.section_headers_offset + 5 * section_header_size;
    return layout;
}

bytes elf_form(const bytes& raw_image) {
    const uint32_t length = uint32_t(raw_image.size());
    const elf_form_layout offsets = elf_form_offsets(length);
    std::vector<uint32_t> name_offsets, section_name_offsets;
    const std::string names = string_table(symbol_names, 4, name_offsets);
    const std::string section_names_table = string_table(section_names, 4, section_name_offsets);

    bytes file(offsets.file_size, 0);

    // ELF header.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1 /* 32-bit */, 2 /* big-endian */,
                               1 /* version */, 0 /* OS ABI */, 0 /* ABI version */};
    std::memcpy(file.data(), ident, sizeof ident);
    put_be16(file, 16, et_exec);
    put_be16(file, 18, em_mips);
    put_be32(file, 20, 1);
    put_be32(file, 24, LOAD_ADDRESS);
    put_be32(file, 28, elf_header_size);
    put_be32(file, 32, offsets.section_headers_offset);
    put_be32(file, 36, 0);
    put_be16(file, 40, elf_header_size);
    put_be16(file, 42, program_header_size);
    put_be16(file, 44, 1);
    put_be16(file, 46, section_header_size);
    put_be16(file, 48, 5);
    put_be16(file, 50, 4);

    // The one loadable segment.
    const size_t ph = elf_header_size;
    put_be32(file, ph + 0, pt_load);
    put_be32(file, ph + 4, segment_offset);
    put_be32(file, ph + 8, LOAD_ADDRESS);
    put_be32(file, ph + 12, LOAD_ADDRESS);
    put_be32(file, ph + 16, length);
    put_be32(file, ph + 20, length);
    put_be32(file, ph + 24, pf_read_execute);
    put_be32(file, ph + 28, segment_offset);

    std::copy(raw_image.begin(), raw_image.end(), file.begin() + segment_offset);

    // Symbols: null, .text's section symbol, then the four names.
    struct symbol { uint32_t name, value; uint8_t info; uint16_t section; };
    const symbol symbols[6] = {
        {0, 0, 0, 0},
        {0, LOAD_ADDRESS, stb_local_stt_section, text_section_index},
        {name_offsets[0], LOAD_ADDRESS, stb_global_stt_notype, text_section_index},
        {name_offsets[1], length, stb_global_stt_notype, shn_abs},
        {name_offsets[2], LOAD_ADDRESS, stb_global_stt_notype, text_section_index},
        {name_offsets[3], LOAD_ADDRESS + length, stb_global_stt_notype, text_section_index},
    };
    for (size_t i = 0; i < 6; ++i) {
        const size_t at = offsets.symbol_table_offset + i * symbol_size;
        put_be32(file, at + 0, symbols[i].name);
        put_be32(file, at + 4, symbols[i].value);
        put_be32(file, at + 8, 0);
        file[at + 12] = symbols[i].info;
        file[at + 13] = 0;
        put_be16(file, at + 14, symbols[i].section);
    }
    std::copy(names.begin(), names.end(), file.begin() + offsets.symbol_names_offset);
    std::copy(section_names_table.begin(), section_names_table.end(),
              file.begin() + offsets.section_names_offset);

    // Section headers: null, .text, .symtab, .strtab, .shstrtab.
    struct section {
        uint32_t name, type, flags, address, offset, size, link, info, alignment, entry_size;
    };
    const section sections[5] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {section_name_offsets[0], sht_progbits, shf_alloc_execute, LOAD_ADDRESS,
         segment_offset, length, 0, 0, 1, 0},
        {section_name_offsets[1], sht_symtab, 0, 0, offsets.symbol_table_offset,
         6 * symbol_size, 3, 2, 4, symbol_size},
        {section_name_offsets[2], sht_strtab, 0, 0, offsets.symbol_names_offset,
         uint32_t(names.size()), 0, 0, 1, 0},
        {section_name_offsets[3], sht_strtab, 0, 0, offsets.section_names_offset,
         uint32_t(section_names_table.size()), 0, 0, 1, 0},
    };
    for (size_t i = 0; i < 5; ++i) {
        const size_t at = offsets.section_headers_offset + i * section_header_size;
        const section& s = sections[i];
        const uint32_t fields[10] = {s.name, s.type, s.flags, s.address, s.offset,
                                     s.size, s.link, s.info, s.alignment, s.entry_size};
        for (size_t f = 0; f < 10; ++f) put_be32(file, at + 4 * f, fields[f]);
    }
    return file;
}

bool read_elf(const bytes& file, elf_file& out, std::string& error) {
    out = elf_file{};
    if (file.size() < elf_header_size || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' ||
        file[3] != 'F') {
        error = "not an ELF file";
        return false;
    }
    if (file[4] != 1 || file[5] != 2) {
        error = "not a 32-bit big-endian ELF file";
        return false;
    }
    std::memcpy(out.ident, file.data(), 16);
    out.type = get_be16(file, 16);
    out.machine = get_be16(file, 18);
    out.version = get_be32(file, 20);
    out.entry = get_be32(file, 24);
    out.program_header_offset = get_be32(file, 28);
    out.section_header_offset = get_be32(file, 32);
    out.flags = get_be32(file, 36);
    out.header_size = get_be16(file, 40);
    out.program_header_size = get_be16(file, 42);
    out.program_header_count = get_be16(file, 44);
    out.section_header_size = get_be16(file, 46);
    out.section_header_count = get_be16(file, 48);
    out.section_names_index = get_be16(file, 50);

    auto fits = [&](uint64_t offset, uint64_t size) { return offset + size <= file.size(); };
    // A table of `count` entries of `entry_size` bytes, each holding at least `least`
    // bytes, that lies in the file.
    auto table_fits = [&](uint32_t offset, uint32_t count, uint32_t entry_size, uint32_t least) {
        return (count == 0 || entry_size >= least) && fits(offset, uint64_t(count) * entry_size);
    };
    if (!table_fits(out.program_header_offset, out.program_header_count, out.program_header_size,
                    program_header_size)) {
        error = "program header table outside the file";
        return false;
    }
    for (uint32_t i = 0; i < out.program_header_count; ++i) {
        const size_t at = out.program_header_offset + size_t(i) * out.program_header_size;
        out.segments.push_back({get_be32(file, at), get_be32(file, at + 4),
                                get_be32(file, at + 8), get_be32(file, at + 12),
                                get_be32(file, at + 16), get_be32(file, at + 20),
                                get_be32(file, at + 24), get_be32(file, at + 28)});
    }
    if (!table_fits(out.section_header_offset, out.section_header_count, out.section_header_size,
                    section_header_size)) {
        error = "section header table outside the file";
        return false;
    }
    for (uint32_t i = 0; i < out.section_header_count; ++i) {
        const size_t at = out.section_header_offset + size_t(i) * out.section_header_size;
        elf_section s{};
        s.name_offset = get_be32(file, at);
        s.type = get_be32(file, at + 4);
        s.flags = get_be32(file, at + 8);
        s.address = get_be32(file, at + 12);
        s.offset = get_be32(file, at + 16);
        s.size = get_be32(file, at + 20);
        s.link = get_be32(file, at + 24);
        s.info = get_be32(file, at + 28);
        s.alignment = get_be32(file, at + 32);
        s.entry_size = get_be32(file, at + 36);
        out.sections.push_back(s);
    }
    // A name from a string table section, bounded by the section.
    auto name_in = [&](uint32_t table, uint32_t offset, std::string& name) {
        if (table >= out.sections.size()) return false;
        const elf_section& s = out.sections[table];
        if (s.type != sht_strtab || !fits(s.offset, s.size) || offset >= s.size) return false;
        const char* begin = reinterpret_cast<const char*>(file.data()) + s.offset + offset;
        const void* nul = std::memchr(begin, 0, s.size - offset);
        if (!nul) return false;
        name.assign(begin, static_cast<const char*>(nul));
        return true;
    };
    for (elf_section& s : out.sections) {
        if (out.section_names_index != 0 &&
            !name_in(out.section_names_index, s.name_offset, s.name)) {
            error = "bad section name";
            return false;
        }
    }
    for (const elf_section& s : out.sections) {
        if (s.type != sht_symtab) continue;
        if (s.entry_size != symbol_size || !fits(s.offset, s.size)) {
            error = "bad symbol table";
            return false;
        }
        for (uint32_t at = s.offset; at + symbol_size <= s.offset + s.size; at += symbol_size) {
            elf_symbol sym{};
            sym.name_offset = get_be32(file, at);
            sym.value = get_be32(file, at + 4);
            sym.size = get_be32(file, at + 8);
            sym.info = file[at + 12];
            sym.other = file[at + 13];
            sym.section = get_be16(file, at + 14);
            if (!name_in(s.link, sym.name_offset, sym.name)) {
                error = "bad symbol name";
                return false;
            }
            out.symbols.push_back(sym);
        }
        break;
    }
    return true;
}

std::map<std::string, uint32_t> symbol_values(const elf_file& file) {
    std::map<std::string, uint32_t> values;
    for (const elf_symbol& s : file.symbols)
        if (!s.name.empty()) values[s.name] = s.value;
    return values;
}

}  // namespace selvane::image
