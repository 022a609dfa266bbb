// The image build's pieces on the host: the ELF form's layout and fields, the reader
// that reads them back, the payload header and compression, and the limits and their
// messages.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <string>

#include "boot/memory_map.h"
#include "image_build.h"
#include "tests/lzma_stream/liblzma_reference.h"

using namespace selvane::image;

namespace {

// The reference image's length; its ELF form has the symbol table at 0x4B0454, the
// section headers at 0x4B0528 and 4,916,720 bytes.
constexpr uint32_t reference_length = 0x4AF451;

// Deterministic content whose bytes depend on their position. i * 131 alone repeats every 256
// bytes; the i >> 11 term moves the pattern on by one every 2048, so byte 0 is 0 and byte 2048 is
// 1. Data copied from the wrong offset is then likely to differ.
bytes synthetic_image(uint32_t length) {
    bytes image(length);
    for (uint32_t i = 0; i < length; ++i) image[i] = uint8_t(i * 131 + (i >> 11));
    return image;
}

}  // namespace

// Worked through: the segment ends at 0x1000 + 0x4AF451 = 0x4B0451, rounded up to 0x4B0454.
// Symbols (96 bytes) and the two string tables (81 and 33) end at 0x4B0526, rounded up to
// 0x4B0528. Five section headers of 40 bytes bring the file to 0x4B05F0 = 4916720.
TEST(ElfForm, ReferenceOffsets) {
    const elf_form_layout offsets = elf_form_offsets(reference_length);
    EXPECT_EQ(offsets.segment_offset, 0x1000u);
    EXPECT_EQ(offsets.symbol_table_offset, 0x4B0454u);
    EXPECT_EQ(offsets.section_headers_offset, 0x4B0528u);
    EXPECT_EQ(offsets.file_size, 4916720u);
    // Ties the computed layout to the bytes that elf_form really emits.
    EXPECT_EQ(elf_form(synthetic_image(reference_length)).size(), 4916720u);
}

// Each padding case: the segment ending on a 4-byte boundary needs no fill before the
// symbol table; ending 1..3 bytes past one needs 3..1 bytes.
TEST(ElfForm, SymbolTableFollowsAtTheNextWordBoundary) {
    // These lengths take each remainder modulo 4, and 0 twice. Length 5 ends at 0x1005, so the
    // table starts at 0x1008 after three fill bytes.
    for (uint32_t length : {4u, 5u, 6u, 7u, 8u}) {
        const elf_form_layout offsets = elf_form_offsets(length);
        EXPECT_EQ(offsets.symbol_table_offset, (0x1000 + length + 3) & ~3u) << length;
        EXPECT_EQ(offsets.section_headers_offset % 4, 0u) << length;
        EXPECT_EQ(offsets.file_size, offsets.section_headers_offset + 5 * 40) << length;
    }
}

// The expected values are literals rather than the builder's own constants, so a mistake that
// elf_form and read_elf share still shows.
TEST(ElfForm, FieldForField) {
    const bytes image = synthetic_image(reference_length);
    const bytes file = elf_form(image);
    elf_file elf;
    std::string error;
    ASSERT_TRUE(read_elf(file, elf, error)) << error;

    // 32-bit class, big-endian data, ELF version 1. The initialiser leaves the last bytes zero, so
    // comparing all 16 also requires zero padding.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0, 0};
    EXPECT_EQ(std::memcmp(elf.ident, ident, 16), 0);
    // An executable (2) for MIPS (8).
    EXPECT_EQ(elf.type, 2);
    EXPECT_EQ(elf.machine, 8);
    EXPECT_EQ(elf.version, 1u);
    EXPECT_EQ(elf.entry, 0x80060000u);
    // 0x34 is 52, the ELF header's size: the program header follows it directly.
    EXPECT_EQ(elf.program_header_offset, 0x34u);
    EXPECT_EQ(elf.section_header_offset, 0x4B0528u);
    EXPECT_EQ(elf.flags, 0u);
    EXPECT_EQ(elf.header_size, 52);
    EXPECT_EQ(elf.program_header_size, 32);
    EXPECT_EQ(elf.program_header_count, 1);
    EXPECT_EQ(elf.section_header_size, 40);
    EXPECT_EQ(elf.section_header_count, 5);
    // Index 4 is .shstrtab in the table below; section names are looked up there, so reordering
    // the sections must change this field too.
    EXPECT_EQ(elf.section_names_index, 4);

    ASSERT_EQ(elf.segments.size(), 1u);
    const elf_segment& segment = elf.segments[0];
    EXPECT_EQ(segment.type, 1u);
    EXPECT_EQ(segment.offset, 0x1000u);
    EXPECT_EQ(segment.virtual_address, 0x80060000u);
    EXPECT_EQ(segment.physical_address, 0x80060000u);
    // Equal file and memory sizes mean that a loader has no zero-filled tail to add.
    EXPECT_EQ(segment.file_size, reference_length);
    EXPECT_EQ(segment.memory_size, reference_length);
    // Readable and executable, not writable.
    EXPECT_EQ(segment.flags, 5u);
    EXPECT_EQ(segment.alignment, 0x1000u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 0x1000));
    // Zero bytes between the program header and the segment.
    EXPECT_TRUE(std::all_of(file.begin() + 0x54, file.begin() + 0x1000,
                            [](uint8_t b) { return b == 0; }));

    struct expected_section {
        const char* name;
        uint32_t type, flags, address, offset, size, link, info, alignment, entry_size;
    };
    // In .symtab, link 3 is the index of .strtab and info 2 is the index of the first global
    // symbol. The string table sizes count a leading zero byte and each name's terminator: .strtab
    // is 1 + 8 + 24 + 25 + 23 = 81, .shstrtab 1 + 6 + 8 + 8 + 10 = 33. Renaming a symbol or
    // section moves everything behind it.
    const expected_section sections[] = {
        {"", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {".text", 1, 6, 0x80060000, 0x1000, reference_length, 0, 0, 1, 0},
        {".symtab", 2, 0, 0, 0x4B0454, 6 * 16, 3, 2, 4, 16},
        {".strtab", 3, 0, 0, 0x4B0454 + 96, 81, 0, 0, 1, 0},
        {".shstrtab", 3, 0, 0, 0x4B0454 + 96 + 81, 33, 0, 0, 1, 0},
    };
    // Has to stop the test on a mismatch, since the loop indexes five entries.
    ASSERT_EQ(elf.sections.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const elf_section& s = elf.sections[i];
        const expected_section& e = sections[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.name, e.name);
        EXPECT_EQ(s.type, e.type);
        EXPECT_EQ(s.flags, e.flags);
        EXPECT_EQ(s.address, e.address);
        EXPECT_EQ(s.offset, e.offset);
        EXPECT_EQ(s.size, e.size);
        EXPECT_EQ(s.link, e.link);
        EXPECT_EQ(s.info, e.info);
        EXPECT_EQ(s.alignment, e.alignment);
        EXPECT_EQ(s.entry_size, e.entry_size);
    }

    struct expected_symbol {
        const char* name;
        uint32_t value;
        uint8_t info;
        uint16_t section;
    };
    // Local symbols come first, as ELF demands: the null entry and the section symbol (0x03). 0x10
    // is a global without a type. The size symbol is absolute (0xFFF1) because its value is a
    // length, not an address; the end symbol is 0x80060000 + 0x4AF451 = 0x8050F451.
    const expected_symbol symbols[] = {
        {"", 0, 0, 0},
        {"", 0x80060000, 0x03, 1},
        {"startup", 0x80060000, 0x10, 1},
        {"_binary_loader_bin_size", reference_length, 0x10, 0xFFF1},
        {"_binary_loader_bin_start", 0x80060000, 0x10, 1},
        {"_binary_loader_bin_end", 0x8050F451, 0x10, 1},
    };
    ASSERT_EQ(elf.symbols.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(elf.symbols[i].name, symbols[i].name);
        EXPECT_EQ(elf.symbols[i].value, symbols[i].value);
        EXPECT_EQ(elf.symbols[i].size, 0u);
        EXPECT_EQ(elf.symbols[i].info, symbols[i].info);
        EXPECT_EQ(elf.symbols[i].other, 0);
        EXPECT_EQ(elf.symbols[i].section, symbols[i].section);
    }
}

// 40 bytes are fewer than the 52 of an ELF header. The section headers end the file, so dropping
// one byte cuts the last of them.
TEST(ElfReader, RefusesTruncatedAndForeignFiles) {
    const bytes good = elf_form(synthetic_image(64));
    elf_file elf;
    std::string error;
    EXPECT_FALSE(read_elf(bytes(good.begin(), good.begin() + 40), elf, error));
    EXPECT_FALSE(read_elf(bytes(good.begin(), good.end() - 1), elf, error));  // headers cut
    bytes little = good;
    // Byte 5 of the identification is the data encoding; 1 means little-endian.
    little[5] = 1;
    EXPECT_FALSE(read_elf(little, elf, error));
    bytes text(100, 'x');
    EXPECT_FALSE(read_elf(text, elf, error));
}

TEST(Payload, CompressedKernelHasTheExactSizeAndDecodes) {
    const bytes kernel = synthetic_image(200000);
    bytes payload;
    std::string error;
    ASSERT_TRUE(compress_kernel(kernel, lzma_settings{}, payload, error)) << error;
    const auto header = read_payload_header(payload);
    ASSERT_TRUE(header);
    // The properties byte packs (pb * 5 + lp) * 9 + lc: (2 * 5 + 2) * 9 + 1 = 109 = 0x6D.
    EXPECT_EQ(header->properties, 0x6Du);
    EXPECT_TRUE(header->properties_valid);
    EXPECT_EQ(header->lc, 1u);
    EXPECT_EQ(header->lp, 2u);
    EXPECT_EQ(header->pb, 2u);
    EXPECT_EQ(header->dictionary_size, 8u << 20);
    EXPECT_EQ(header->uncompressed_size, kernel.size());
    // First byte of range-coded data is 0.
    EXPECT_EQ(payload[13], 0);

    // Decoding with liblzma checks the payload independently of the project's own decoder.
    const lzma_test::reference_result decoded = lzma_test::liblzma_decode(payload, kernel.size());
    EXPECT_EQ(decoded.output, kernel);
    EXPECT_EQ(decoded.status, LZMA_STREAM_END);
}

TEST(Payload, SettingsReachTheHeader) {
    const bytes kernel = synthetic_image(5000);
    bytes payload;
    std::string error;
    lzma_settings settings;
    settings.lc = 3;
    settings.lp = 0;
    settings.pb = 2;
    settings.dictionary_size = 1 << 16;
    ASSERT_TRUE(compress_kernel(kernel, settings, payload, error)) << error;
    const auto header = read_payload_header(payload);
    ASSERT_TRUE(header);
    // (2 * 5 + 0) * 9 + 3 = 93 = 0x5D.
    EXPECT_EQ(header->properties, 0x5Du);
    EXPECT_EQ(header->dictionary_size, 1u << 16);
    EXPECT_EQ(lzma_test::liblzma_decode(payload, kernel.size()).output, kernel);

    settings.lc = 4;
    settings.lp = 1;  // lc + lp over 4: liblzma refuses
    EXPECT_FALSE(compress_kernel(kernel, settings, payload, error));
    EXPECT_NE(error.find("lc + lp at most 4"), std::string::npos) << error;
}

TEST(Payload, HeaderFields) {
    // 13 bytes: properties, then a 4-byte dictionary size and an 8-byte length, both
    // little-endian, so 61 9F EC 00 reads 0x00EC9F61 = 15507297. 225 is 9 * 5 * 5, the first value
    // past the valid range; the header is still returned, only marked invalid.
    bytes payload = {225, 0, 0, 0x80, 0, 0x61, 0x9F, 0xEC, 0, 0, 0, 0, 0};
    auto header = read_payload_header(payload);
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->properties_valid);
    EXPECT_EQ(header->dictionary_size, 0x00800000u);
    EXPECT_EQ(header->uncompressed_size, 15507297u);
    payload[0] = 224;  // lc 8, lp 4, pb 4
    header = read_payload_header(payload);
    EXPECT_TRUE(header->properties_valid);
    EXPECT_EQ(header->lc, 8u);
    EXPECT_EQ(header->lp, 4u);
    EXPECT_EQ(header->pb, 4u);
    // Twelve bytes no longer hold a whole header, so nothing is returned.
    payload.pop_back();
    EXPECT_FALSE(read_payload_header(payload));
}

// The checks return a message on refusal and nothing on success, so EXPECT_FALSE means accepted.
// The limit itself, 24772608 bytes, still passes.
TEST(Limits, KernelSize) {
    EXPECT_FALSE(check_kernel_size(1));
    EXPECT_FALSE(check_kernel_size(0x017A0000));
    const auto empty = check_kernel_size(0);
    ASSERT_TRUE(empty);
    EXPECT_NE(empty->find("empty"), std::string::npos);
    const auto over = check_kernel_size(0x017A0001);
    ASSERT_TRUE(over);
    EXPECT_NE(over->find("24772609"), std::string::npos) << *over;
    EXPECT_NE(over->find("0x017A0000"), std::string::npos) << *over;
    EXPECT_TRUE(check_kernel_size(UINT64_MAX));
}

// The copy length is zeroed_data_start less the link address. The expected 0x82FA0020 also pins
// LINK_ADDRESS to 0x81800000.
TEST(Limits, CopyLength) {
    layout image;
    image.loader_link_address = LINK_ADDRESS;
    image.zeroed_data_start = LINK_ADDRESS + 0x017A0000;
    EXPECT_FALSE(check_copy_length(image));
    image.zeroed_data_start += 32;
    const auto over = check_copy_length(image);
    ASSERT_TRUE(over);
    EXPECT_NE(over->find("0x82FA0020"), std::string::npos) << *over;
    EXPECT_NE(over->find("0x017A0020"), std::string::npos) << *over;
    EXPECT_NE(over->find("0x017A0000"), std::string::npos) << *over;
}

// The reference image: stack_top 0x81CB1480; lc 1, lp 2 needs 30,118,232 bytes of RAM;
// lc + lp = 12 reaches 0x828B3158 (42,676,568 bytes).
TEST(Limits, Workspace) {
    layout image;
    image.stack_top = 0x81CB1480;
    // Both sizes fit 4 * (1846 + (768 << (lc + lp))): 4 * (1846 + 6144) = 31960.
    EXPECT_EQ(workspace_size(1, 2), 31960u);
    EXPECT_EQ(workspace_size(8, 4), 12590296u);
    EXPECT_FALSE(check_workspace(image, 1, 2, 32u << 20));
    // RAM is counted from 0x80000000: 0x81CB1480 + 31960 = 0x81CB9158, which is 30118232 bytes in.
    // Exactly that much is enough.
    EXPECT_FALSE(check_workspace(image, 1, 2, 30118232));
    const auto short_by_one = check_workspace(image, 1, 2, 30118231);
    ASSERT_TRUE(short_by_one);
    EXPECT_NE(short_by_one->find("30118232"), std::string::npos) << *short_by_one;
    EXPECT_NE(short_by_one->find("30118231"), std::string::npos) << *short_by_one;
    const auto largest = check_workspace(image, 8, 4, 32u << 20);
    ASSERT_TRUE(largest);
    EXPECT_NE(largest->find("0x828B3158"), std::string::npos) << *largest;
    EXPECT_NE(largest->find("42676568"), std::string::npos) << *largest;
    EXPECT_FALSE(check_workspace(image, 8, 4, 64u << 20));
}

