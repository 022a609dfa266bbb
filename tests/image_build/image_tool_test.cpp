// selvane-image run as a user runs it, against the cross-built loader: a good build
// (its layout, its raw image, its ELF form as the cross readelf and our reader see it,
// its payload, its summary), the limits at their edges, payloads that cannot boot, and
// each refusal with its message.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <lzma.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boot/memory_map.h"
#include "image_build.h"
#include "lzma_symbol_writer.h"
#include "tests/lzma_stream/liblzma_reference.h"
#include "tool_run.h"

namespace fs = std::filesystem;
using namespace selvane::image;

namespace {

using run_result = tool_run::result;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_bytes(const fs::path& path, const bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
}

// Bytes with some structure, like code: compressible but not trivially.
bytes kernel_bytes(size_t length) {
    bytes kernel(length);
    uint32_t state = 12345;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1103515245 + 12345;
        kernel[i] = (i % 64 < 40) ? uint8_t(i / 64) : uint8_t(state >> 24);
    }
    return kernel;
}

// A payload header (properties, dictionary 8 MiB, 64-bit size) and `data` behind it.
// Range-coded data of zero bytes decodes as a run of zero bytes: 64 of them give more
// than `zeros_size` bytes under every properties byte, so that such a payload boots.
constexpr uint64_t zeros_size = 16;
bytes payload_with(uint8_t properties, uint64_t size, const bytes& data) {
    bytes payload = {properties, 0, 0, 0x80, 0};
    for (int i = 0; i < 8; ++i) payload.push_back(uint8_t(size >> (8 * i)));
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

// The range-coded data that liblzma's LZMA1 encoder writes for `kernel` with `preset`
// and lc 1, lp 2, pb 2, an 8 MiB dictionary, the exact size and no end marker.
bytes raw_lzma1(const bytes& kernel, uint32_t preset) {
    lzma_options_lzma options;
    EXPECT_FALSE(lzma_lzma_preset(&options, preset));
    options.lc = 1;
    options.lp = 2;
    options.pb = 2;
    options.dict_size = 8u << 20;
    options.ext_flags = 0;
    lzma_set_ext_size(options, kernel.size());
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    bytes out(kernel.size() + kernel.size() / 2 + 4096);
    size_t written = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, kernel.data(), kernel.size(), out.data(), &written,
                                     out.size()),
              LZMA_OK);
    out.resize(written);
    return out;
}

class ImageTool : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/image-tool-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs `program` with `arguments`, no shell.
    static run_result run(const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return tool_run::run(all);
    }

    run_result build(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--out", (dir / "image.bin").string(), "--elf",
                                           (dir / "image.elf").string()});
        return run(SELVANE_IMAGE_TOOL, arguments);
    }

    // The summary's "name 0x..." lines.
    static std::map<std::string, uint32_t> summary(const std::string& out) {
        std::map<std::string, uint32_t> values;
        std::istringstream lines(out);
        std::string name, value;
        while (lines >> name >> value) {
            if (value.rfind("0x", 0) == 0) values[name] = uint32_t(std::stoul(value, nullptr, 16));
            std::getline(lines, value);
        }
        return values;
    }

    std::vector<std::string> files_left() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST_F(ImageTool, GoodBuild) {
    const bytes kernel = kernel_bytes(300001);
    write_bytes(dir / "kernel.bin", kernel);
    const run_result result = build({"--kernel", (dir / "kernel.bin").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const auto values = summary(result.out);
    for (const char* name : {"loader_link_address", "loader_run", "messages_start", "messages_end",
                             "payload_start", "payload_end", "zeroed_data_start",
                             "zeroed_data_end", "stack_top", "workspace_end"})
        ASSERT_TRUE(values.count(name)) << name << "\n" << result.out;
    const uint32_t link = values.at("loader_link_address");
    const uint32_t payload_start = values.at("payload_start");
    const uint32_t payload_end = values.at("payload_end");
    const uint32_t zeroed_start = values.at("zeroed_data_start");
    const uint32_t zeroed_end = values.at("zeroed_data_end");
    const uint32_t stack_top = values.at("stack_top");

    // The layout: code first at the link address, messages, the payload at the first
    // word boundary behind them, the zeroed data at the first 32-byte boundary at or
    // above the image's end, 8 KiB of stack above the zeroed data.
    EXPECT_EQ(link, LINK_ADDRESS);
    EXPECT_GT(values.at("loader_run"), link) << "loader_run lies in the code behind startup";
    EXPECT_LT(values.at("loader_run"), values.at("messages_start"));
    EXPECT_EQ(values.at("loader_run") % 4, 0u);
    EXPECT_LT(values.at("messages_start"), values.at("messages_end"));
    EXPECT_EQ(payload_start, (values.at("messages_end") + 3) & ~3u);
    EXPECT_EQ(zeroed_start, (payload_end + 31) & ~31u);
    EXPECT_GT(zeroed_end, zeroed_start);
    EXPECT_EQ(zeroed_end % 8, 0u);
    EXPECT_EQ(stack_top, zeroed_end + 0x2000);
    EXPECT_EQ(values.at("workspace_end"), stack_top + workspace_size(1, 2));
    // The compression and the check, with their times.
    EXPECT_NE(result.out.find("\ncompression       "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" s, liblzma preset 9 extreme (lc 1, lp 2, pb 2, dictionary 8388608 bytes)\n"),
              std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" s, the loader's decoder on the host: 300001 of 300001 bytes, boots\n"),
              std::string::npos) << result.out;

    // The raw image: exactly up to payload_end; startup's first instruction clears
    // WatchLo (mtc0 $zero, $18); the payload sits at payload_start and decodes back.
    bytes raw, elf_bytes;
    ASSERT_TRUE(read_file((dir / "image.bin").string(), raw));
    ASSERT_TRUE(read_file((dir / "image.elf").string(), elf_bytes));
    ASSERT_EQ(raw.size(), payload_end - link);
    EXPECT_EQ((bytes{raw.begin(), raw.begin() + 4}), (bytes{0x40, 0x80, 0x90, 0x00}));
    const bytes payload(raw.begin() + (payload_start - link), raw.end());
    const auto header = read_payload_header(payload);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->properties, 0x6Du);
    EXPECT_EQ(header->uncompressed_size, kernel.size());
    const lzma_test::reference_result decoded = lzma_test::liblzma_decode(payload, kernel.size());
    EXPECT_EQ(decoded.status, LZMA_STREAM_END);
    EXPECT_EQ(decoded.input_left, 0u);  // the stream ends with the image's last byte
    EXPECT_EQ(decoded.output, kernel);
    // The strongest setting by default: liblzma's preset 9 with the extreme flag, with
    // lc 1, lp 2, pb 2 and 8 MiB.
    const bytes range_data(payload.begin() + lzma_header_size, payload.end());
    EXPECT_EQ(range_data, raw_lzma1(kernel, 9 | LZMA_PRESET_EXTREME));

    // The banner lies among the messages.
    const std::string messages(raw.begin() + (values.at("messages_start") - link),
                               raw.begin() + (values.at("messages_end") - link));
    EXPECT_NE(messages.find(std::string("\n\nSelvane kernel loader for AR7XXX/AR9XXX\n\0", 43)),
              std::string::npos);
    EXPECT_EQ(messages.find('%'), messages.find("%08x"));

    // The ELF form is the writer's for this raw image, and its segment is the raw image.
    EXPECT_EQ(elf_bytes, elf_form(raw));
    elf_file elf;
    std::string error;
    ASSERT_TRUE(read_elf(elf_bytes, elf, error)) << error;
    ASSERT_EQ(elf.segments.size(), 1u);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), elf_bytes.begin() + elf.segments[0].offset));
    EXPECT_EQ(elf.segments[0].file_size, raw.size());

    // The cross toolchain's readelf reads it without complaint and sees the same.
    const run_result readelf =
        run(CROSS_READELF, {"-W", "-h", "-l", "-S", "-s", (dir / "image.elf").string()});
    ASSERT_EQ(readelf.status, 0) << readelf.err;
    EXPECT_EQ(readelf.err, "");
    char length_hex[16], end_hex[16];
    std::snprintf(length_hex, sizeof length_hex, "0x%05zx", raw.size());
    std::snprintf(end_hex, sizeof end_hex, "%08zx", size_t(0x80060000) + raw.size());
    char length_hex8[16];
    std::snprintf(length_hex8, sizeof length_hex8, "%08zx", raw.size());
    for (const std::string& expected : {
             std::string("Class:                             ELF32"),
             std::string("Data:                              2's complement, big endian"),
             std::string("Type:                              EXEC (Executable file)"),
             std::string("Machine:                           MIPS R3000"),
             std::string("Entry point address:               0x80060000"),
             std::string("Flags:                             0x0\n"),
             std::string("Number of program headers:         1"),
             std::string("Number of section headers:         5"),
             std::string("Section header string table index: 4"),
             std::string("LOAD           0x001000 0x80060000 0x80060000 ") + length_hex + " " +
                 length_hex + " R E 0x1000",
             std::string(".text             PROGBITS        80060000 001000"),
             std::string("AX  0   0  1"),
             std::string(".symtab           SYMTAB          00000000"),
             std::string(".strtab           STRTAB"),
             std::string(".shstrtab         STRTAB"),
             std::string("1: 80060000     0 SECTION LOCAL  DEFAULT    1"),
             std::string("2: 80060000     0 NOTYPE  GLOBAL DEFAULT    1 startup"),
             std::string("3: ") + length_hex8 + "     0 NOTYPE  GLOBAL DEFAULT  ABS _binary_loader_bin_size",
             std::string("4: 80060000     0 NOTYPE  GLOBAL DEFAULT    1 _binary_loader_bin_start"),
             std::string("5: ") + end_hex + "     0 NOTYPE  GLOBAL DEFAULT    1 _binary_loader_bin_end",
         })
        EXPECT_NE(readelf.out.find(expected), std::string::npos) << expected << "\n" << readelf.out;
    EXPECT_EQ(files_left(), (std::vector<std::string>{"image.bin", "image.elf", "kernel.bin"}));
}

// The ELF form of the reference image's length, as the cross readelf reads it: symbol
// table at 0x4B0454, section headers at 0x4B0528, 4,916,720 bytes.
TEST_F(ImageTool, ReferenceLengthReadByReadelf) {
    bytes image(0x4AF451, 0x5A);
    write_bytes(dir / "reference.elf", elf_form(image));
    EXPECT_EQ(fs::file_size(dir / "reference.elf"), 4916720u);
    const run_result readelf =
        run(CROSS_READELF, {"-W", "-h", "-S", "-s", (dir / "reference.elf").string()});
    ASSERT_EQ(readelf.status, 0) << readelf.err;
    EXPECT_EQ(readelf.err, "");
    for (const char* expected : {
             "Start of section headers:          4916520 (bytes into file)",
             ".text             PROGBITS        80060000 001000 4af451 00  AX  0   0  1",
             ".symtab           SYMTAB          00000000 4b0454 000060 10      3   2  4",
             ".strtab           STRTAB          00000000 4b04b4 000051 00      0   0  1",
             ".shstrtab         STRTAB          00000000 4b0505 000021 00      0   0  1",
             "3: 004af451     0 NOTYPE  GLOBAL DEFAULT  ABS _binary_loader_bin_size",
             "5: 8050f451     0 NOTYPE  GLOBAL DEFAULT    1 _binary_loader_bin_end",
         })
        EXPECT_NE(readelf.out.find(expected), std::string::npos) << expected << "\n" << readelf.out;
}

// The gap between the image's end and the zeroed data: empty when the image ends on a
// 32-byte boundary, 31 bytes when it ends one byte past one.
TEST_F(ImageTool, GapBehindTheImage) {
    write_bytes(dir / "payload.lzma", payload_with(0x6D, zeros_size, bytes(64, 0)));
    const run_result first = build({"--payload", (dir / "payload.lzma").string()});
    ASSERT_EQ(first.status, 0) << first.err;
    const uint32_t payload_start = summary(first.out).at("payload_start");
    for (const uint32_t gap : {0u, 31u}) {
        SCOPED_TRACE(gap);
        // The image's end lands `gap` bytes below a 32-byte boundary.
        const uint32_t boundary = (payload_start + 13 + 64 + 31) & ~31u;
        const uint32_t length = boundary - gap - payload_start;
        write_bytes(dir / "payload.lzma", payload_with(0x6D, zeros_size, bytes(length - 13, 0)));
        const run_result result = build({"--payload", (dir / "payload.lzma").string()});
        ASSERT_EQ(result.status, 0) << result.err;
        const auto values = summary(result.out);
        EXPECT_EQ(values.at("payload_start"), payload_start);
        EXPECT_EQ(values.at("payload_end"), boundary - gap);
        EXPECT_EQ(values.at("zeroed_data_start"), boundary);
    }
}

// The largest kernel fits: its last byte lies directly below the link address.
TEST_F(ImageTool, KernelOfTheLimitIsAccepted) {
    bytes kernel(KERNEL_SIZE_LIMIT, 0);
    kernel.back() = 0x5A;
    write_bytes(dir / "kernel.bin", kernel);
    const run_result result = build({"--kernel", (dir / "kernel.bin").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("kernel            24772608 bytes"), std::string::npos) << result.out;
}

// Names that a shell would split or expand reach the tool as they stand.
TEST_F(ImageTool, FileNamesAreTakenLiterally) {
    const fs::path kernel = dir / "-k; touch pwned $(touch pwned2) `x`.bin";
    write_bytes(kernel, kernel_bytes(1000));
    const fs::path out = dir / "out put;.bin", elf = dir / "'e lf'.elf";
    const run_result result =
        run(SELVANE_IMAGE_TOOL, {"--kernel", kernel.string(), "--out", out.string(), "--elf", elf.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(out));
    EXPECT_TRUE(fs::exists(elf));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_EQ(files_left().size(), 3u);
}

// Payloads that cannot boot, found by the loader's own decoder before anything is
// written: refused, naming the cause; built as they stand with
// --allow-undecodable-payload (for the boot tests of the loader's failures), the same
// finding printed as a warning.
TEST_F(ImageTool, UndecodablePayloads) {
    // Streams whose decoding the test writer knows symbol by symbol.
    lzma_test::symbol_writer distance_too_far(1, 2, 2);
    for (int i = 0; i < 10; ++i) distance_too_far.literal(uint8_t('a' + i));
    distance_too_far.match(100, 5);  // only 10 bytes written: a data error at byte 10
    ASSERT_EQ(distance_too_far.first_error_position(), 10u);
    lzma_test::symbol_writer early_end(1, 2, 2);
    for (int i = 0; i < 30; ++i) early_end.literal(uint8_t(i));
    early_end.end_marker();  // after 30 of the 100 bytes the header states
    lzma_test::stream_header header;
    header.properties = 0x6D;
    header.size = 100;
    const bytes good = early_end.stream(header);
    bytes cut = good;  // the header and four range-coded bytes: too short to start
    cut.resize(lzma_header_size + 4);

    struct undecodable {
        const char* what;
        bytes payload;
        std::string cause;
    };
    const undecodable cases[] = {
        {"properties byte 225", payload_with(225, 100, bytes(40, 0)),
         "the payload's properties byte is 225 (0xE1), not below 225: the loader would stop at its "
         "header (\"Incorrect LZMA stream properties!\") and halt"},
        {"properties byte 255", payload_with(255, 100, bytes(40, 0)), "the payload's properties byte is 255 (0xFF)"},
        {"a distance beyond the bytes written", distance_too_far.stream(header),
         "the payload does not decode: data error at output byte 10 (10 of the 100 bytes that its "
         "header states were decoded): the loader would halt (\"data error!\")"},
        {"too short to start the range decoder", cut,
         "the payload does not decode: data error at output byte 0 (0 of the 100 bytes that its header "
         "states were decoded)"},
        {"an end marker before the header's size", good,
         "the payload's end marker comes after 30 of the 100 bytes that its header states: the loader "
         "would start a kernel whose last 70 bytes are missing"},
    };
    for (const undecodable& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir / "payload.lzma", c.payload);
        const run_result refused = build({"--payload", (dir / "payload.lzma").string()});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("selvane-image: refused: " + c.cause), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--allow-undecodable-payload"), std::string::npos) << refused.err;
        EXPECT_EQ(files_left(), (std::vector<std::string>{"payload.lzma"}));

        const run_result built =
            build({"--payload", (dir / "payload.lzma").string(), "--allow-undecodable-payload"});
        ASSERT_EQ(built.status, 0) << built.err;
        EXPECT_NE(built.err.find("selvane-image: warning: " + c.cause), std::string::npos) << built.err;
        const auto values = summary(built.out);
        bytes raw;
        ASSERT_TRUE(read_file((dir / "image.bin").string(), raw));
        EXPECT_TRUE(std::equal(c.payload.begin(), c.payload.end(),
                               raw.begin() + (values.at("payload_start") - LINK_ADDRESS)));
        EXPECT_EQ(values.at("payload_end") - values.at("payload_start"), c.payload.size());
        // A payload with bad properties gets no workspace: the loader stops at its header.
        EXPECT_EQ(values.count("workspace_end"), c.payload[0] < 225 ? 1u : 0u);
        fs::remove(dir / "image.bin");
        fs::remove(dir / "image.elf");
    }
    // Only for --payload: a kernel that liblzma compresses is always checked.
    write_bytes(dir / "kernel.bin", kernel_bytes(100));
    EXPECT_EQ(build({"--kernel", (dir / "kernel.bin").string(), "--allow-undecodable-payload"}).status, 2);
}

// Each limit refused with its message naming the limit and the numbers; exit status 1
// and nothing written, not even a half-written file.
TEST_F(ImageTool, Refusals) {
    struct refusal {
        const char* what;
        std::vector<std::string> arguments;  // KERNEL and PAYLOAD stand for the files below
        bytes kernel, payload;
        std::vector<std::string> message_parts;
    };
    const bytes small_data(64, 0);
    const std::vector<refusal> cases = {
        {"empty kernel", {"--kernel", "KERNEL"}, {}, {}, {"refused: the kernel is empty", "24772608"}},
        {"kernel one byte over the limit", {"--kernel", "KERNEL"}, bytes(KERNEL_SIZE_LIMIT + 1), {},
         {"24772609 (0x017A0001) bytes", "limit of 24772608 (0x017A0000)"}},
        {"payload claiming one byte over the limit", {"--payload", "PAYLOAD"}, {},
         payload_with(0x6D, KERNEL_SIZE_LIMIT + 1, small_data), {"24772609 (0x017A0001) bytes"}},
        {"payload of open size", {"--payload", "PAYLOAD"}, {},
         payload_with(0x6D, UINT64_MAX, small_data),
         {"refused: the payload's header leaves the kernel's size open",
          "the loader needs the kernel's exact length there"}},
        {"payload over the limit", {"--payload", "PAYLOAD"}, {},
         payload_with(0x6D, 1000, bytes(KERNEL_SIZE_LIMIT, 0)),
         {"holds 24772621 (0x017A000D) bytes, over the limit of 24772608 (0x017A0000)"}},
        {"payload claiming an empty kernel", {"--payload", "PAYLOAD"}, {},
         payload_with(0x6D, 0, small_data), {"the kernel is empty"}},
        {"payload without a whole header", {"--payload", "PAYLOAD"}, {}, bytes(12, 0x6D),
         {"12 bytes, fewer than its 13-byte header"}},
        {"image copy that would overlap", {"--payload", "PAYLOAD"}, {},
         payload_with(0x6D, 1000, bytes(KERNEL_SIZE_LIMIT - 13 - 100, 0)),
         {"the image copy", "over the limit of 24772608 (0x017A0000)", "loader_link_address 0x81800000"}},
        {"workspace past a small RAM", {"--kernel", "KERNEL", "--ram-size", "24MiB"},
         kernel_bytes(1000), {}, {"LZMA workspace (lc 1, lp 2)", "board's RAM of 25165824 (0x01800000)"}},
        {"largest workspace past 32 MiB", {"--payload", "PAYLOAD"}, {},
         payload_with(224, zeros_size, small_data), {"LZMA workspace (lc 8, lp 4)", "33554432 (0x02000000)"}},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments) {
            if (a == "KERNEL") {
                write_bytes(dir / "kernel.bin", c.kernel);
                arguments.push_back((dir / "kernel.bin").string());
            } else if (a == "PAYLOAD") {
                write_bytes(dir / "payload.lzma", c.payload);
                arguments.push_back((dir / "payload.lzma").string());
            } else {
                arguments.push_back(a);
            }
        }
        const run_result result = build(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        for (const std::string& part : c.message_parts)
            EXPECT_NE(result.err.find(part), std::string::npos) << part << "\n" << result.err;
        for (const std::string& name : files_left())
            EXPECT_TRUE(name == "kernel.bin" || name == "payload.lzma") << name;
        fs::remove(dir / "kernel.bin");
        fs::remove(dir / "payload.lzma");
    }
}

// A refusal leaves an earlier image in place untouched.
TEST_F(ImageTool, RefusalKeepsEarlierOutputs) {
    write_bytes(dir / "image.bin", bytes{1, 2, 3});
    write_bytes(dir / "kernel.bin", {});
    EXPECT_EQ(build({"--kernel", (dir / "kernel.bin").string()}).status, 1);
    bytes kept;
    ASSERT_TRUE(read_file((dir / "image.bin").string(), kept));
    EXPECT_EQ(kept, (bytes{1, 2, 3}));
    EXPECT_EQ(files_left(), (std::vector<std::string>{"image.bin", "kernel.bin"}));
}

TEST_F(ImageTool, UsageErrors) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"--kernel"}, {"--kernel", "a", "--payload", "b", "--out", "c", "--elf", "d"},
             {"--kernel", "a", "--out", "c"}, {"--kernel", "a", "--out", "c", "--elf", "d", "--dict", "big"},
             {"--bogus", "1"}}) {
        const run_result result = run(SELVANE_IMAGE_TOOL, arguments);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
        EXPECT_NE(result.err.find("selvane-image"), std::string::npos);
    }
}

// The link layout refuses input it has no place for: initialised writable data and
// gp-relative data, which the loader must not carry (its globals live in the zeroed
// data, and no code sets up a global pointer).
TEST_F(ImageTool, LinkLayoutRefusesDataSections) {
    std::map<std::string, std::vector<std::string>> conf;
    std::istringstream lines(read_text(LOADER_LINK_CONF));
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        conf[line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
    ASSERT_TRUE(conf.count("ld") && conf.count("as") && conf.count("script") && conf.count("input"));

    struct layout_case {
        const char* what;
        const char* source;  // assembled and linked with the loader, without --gc-sections
        const char* message;  // nullptr: the link succeeds
    };
    const layout_case cases[] = {
        {"nothing extra", ".section .payload, \"a\"\n.byte 1\n", nullptr},
        {"a word of .data", ".section .payload, \"a\"\n.byte 1\n.data\n.word 5\n",
         "must hold no initialised writable or gp-relative data"},
        {"a word of .sdata", ".section .payload, \"a\"\n.byte 1\n.sdata\n.word 5\n",
         "must hold no initialised writable or gp-relative data"},
        {"a word of .sbss", ".section .payload, \"a\"\n.byte 1\n.section .sbss, \"aw\", @nobits\n.space 4\n",
         "must hold no gp-relative zeroed data"},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "extra.s") << c.source;
        const run_result assembled =
            run(conf["as"][0], {"-EB", "-march=mips32r2", "-mabi=32", "-msoft-float", "-o",
                                (dir / "extra.o").string(), (dir / "extra.s").string()});
        ASSERT_EQ(assembled.status, 0) << assembled.err;
        std::vector<std::string> link = {"-EB", "-nostdlib", "-T", conf["script"][0], "-o",
                                         (dir / "linked.elf").string(), (dir / "extra.o").string(),
                                         "--start-group"};
        link.insert(link.end(), conf["input"].begin(), conf["input"].end());
        link.push_back("--end-group");
        const run_result linked = run(conf["ld"][0], link);
        if (c.message) {
            EXPECT_NE(linked.status, 0);
            EXPECT_NE(linked.err.find(c.message), std::string::npos) << linked.err;
        } else {
            EXPECT_EQ(linked.status, 0) << linked.err;
        }
    }
}

}  // namespace
