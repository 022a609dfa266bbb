// selvane-image: builds the loader image for a kernel.
//
//   selvane-image --kernel FILE --out IMAGE.bin --elf IMAGE.elf
//                 [--lc 1] [--lp 2] [--pb 2] [--dict 8MiB] [--ram-size 32MiB]
//   selvane-image --payload FILE --out IMAGE.bin --elf IMAGE.elf [--ram-size 32MiB]
//
// --kernel: the kernel, linked to run at 0x80060000 and entered at its first byte; it is
//   compressed with liblzma (lc/lp/pb and the dictionary size settable; the kernel's
//   exact length goes into the header's size field, and no end marker follows).
// --payload: an already compressed payload (13-byte header and range-coded data), put
//   into the image as it stands; the limits read the kernel size from its header.
// --ram-size: RAM of the board from physical address 0, which must hold the LZMA
//   workspace above stack_top.
// Sizes take a decimal or 0x number with an optional KiB or MiB suffix.
//
// The loader's code (the target build's archives, boot/loader.ld and the cross tools,
// listed in the target build's boot/loader-link.conf) is linked with the payload, the
// raw image taken from loader_link_address up to payload_end, and the ELF form written
// around it. The build refuses, exit status 1 and no output written, an empty kernel, a
// kernel over 0x017A0000 bytes, an image whose copy to the link address would overlap
// its source, and a workspace that would pass the end of the RAM. Both outputs are
// written to temporary files first and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot/memory_map.h"
#include "image_build.h"

#ifndef SELVANE_LOADER_LINK_CONF
#error "SELVANE_LOADER_LINK_CONF names the target build's loader-link.conf"
#endif

namespace fs = std::filesystem;
using namespace selvane::image;

namespace {

const char* const usage =
    "usage: selvane-image (--kernel FILE | --payload FILE) --out IMAGE.bin --elf IMAGE.elf\n"
    "                     [--lc 1] [--lp 2] [--pb 2] [--dict 8MiB] [--ram-size 32MiB]\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "selvane-image: %s\n", message.c_str());
    return 1;
}

int refuse(const std::string& message) {
    std::fprintf(stderr, "selvane-image: refused: %s\n", message.c_str());
    return 1;
}

struct link_configuration {
    std::string ld, as, objcopy, script;
    std::vector<std::string> inputs;
};

bool read_configuration(const std::string& path, link_configuration& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path + " (build the target code first: target_build)";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "ld") out.ld = value;
        else if (key == "as") out.as = value;
        else if (key == "objcopy") out.objcopy = value;
        else if (key == "script") out.script = value;
        else if (key == "input") out.inputs.push_back(value);
    }
    if (out.ld.empty() || out.as.empty() || out.objcopy.empty() || out.script.empty() ||
        out.inputs.empty()) {
        error = path + " lacks ld, as, objcopy, script or input";
        return false;
    }
    return true;
}

// A private directory for the intermediate files, removed with everything in it.
struct temporary_directory {
    fs::path path;
    temporary_directory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/selvane-image.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) path = buffer.data();
    }
    ~temporary_directory() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

bool write_file(const fs::path& path, const bytes& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    return bool(out);
}

// Writes `content` beside `target` under a temporary name; the caller renames it.
bool write_beside(const std::string& target, const bytes& content, std::string& temporary) {
    std::string pattern = target + ".partXXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) return false;
    temporary = buffer.data();
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            close(fd);
            unlink(temporary.c_str());
            return false;
        }
        done += size_t(n);
    }
    // mkstemp creates the file for the owner only; images are ordinary files.
    fchmod(fd, 0644);
    if (close(fd) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The linked symbols that make the layout, in the order the summary prints them.
const std::pair<const char*, uint32_t layout::*> layout_symbols[] = {
    {"loader_link_address", &layout::loader_link_address},
    {"loader_run", &layout::loader_run},
    {"messages_start", &layout::messages_start},
    {"messages_end", &layout::messages_end},
    {"payload_start", &layout::payload_start},
    {"payload_end", &layout::payload_end},
    {"zeroed_data_start", &layout::zeroed_data_start},
    {"zeroed_data_end", &layout::zeroed_data_end},
    {"stack_top", &layout::stack_top}};

bool parse_u32(const std::string& text, uint32_t& out) {
    const auto value = parse_size(text);
    if (!value || *value > UINT32_MAX) return false;
    out = uint32_t(*value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string kernel_path, payload_path, out_path, elf_path;
    lzma_settings settings;
    bool settings_given = false;
    uint64_t ram_size = 32u << 20;

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "selvane-image: %s needs a value\n%s", option.c_str(), usage);
            return 2;
        }
        const std::string value = argv[++i];
        bool ok = true;
        if (option == "--kernel") kernel_path = value;
        else if (option == "--payload") payload_path = value;
        else if (option == "--out") out_path = value;
        else if (option == "--elf") elf_path = value;
        else if (option == "--lc") ok = parse_u32(value, settings.lc), settings_given = true;
        else if (option == "--lp") ok = parse_u32(value, settings.lp), settings_given = true;
        else if (option == "--pb") ok = parse_u32(value, settings.pb), settings_given = true;
        else if (option == "--dict")
            ok = parse_u32(value, settings.dictionary_size), settings_given = true;
        else if (option == "--ram-size") {
            const auto size = parse_size(value);
            ok = size.has_value();
            if (ok) ram_size = *size;
        } else {
            std::fprintf(stderr, "selvane-image: unknown option %s\n%s", option.c_str(), usage);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "selvane-image: %s: not a size: %s\n", option.c_str(),
                         value.c_str());
            return 2;
        }
    }
    if (kernel_path.empty() == payload_path.empty() || out_path.empty() || elf_path.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (!payload_path.empty() && settings_given)
        return fail("--lc, --lp, --pb and --dict apply to --kernel only");

    link_configuration configuration;
    std::string error;
    if (!read_configuration(SELVANE_LOADER_LINK_CONF, configuration, error)) return fail(error);

    // The payload, and the kernel size that the limits check.
    bytes payload;
    uint64_t kernel_size = 0;
    if (!kernel_path.empty()) {
        bytes kernel;
        if (!read_file(kernel_path, kernel)) return fail("cannot read the kernel " + kernel_path);
        kernel_size = kernel.size();
        if (auto refusal = check_kernel_size(kernel_size)) return refuse(*refusal);
        if (!compress_kernel(kernel, settings, payload, error)) return fail(error);
    } else {
        if (!read_file(payload_path, payload))
            return fail("cannot read the payload " + payload_path);
    }
    const auto header = read_payload_header(payload);
    if (!header)
        return refuse("the payload holds " + std::to_string(payload.size()) +
                      " bytes, fewer than its 13-byte header");
    kernel_size = header->uncompressed_size;
    if (auto refusal = check_kernel_size(kernel_size)) return refuse(*refusal);

    temporary_directory work;
    if (work.path.empty()) return fail("cannot create a temporary directory");
    const fs::path payload_file = work.path / "payload.lzma";
    const fs::path payload_source = work.path / "payload.s";
    const fs::path payload_object = work.path / "payload.o";
    const fs::path linked = work.path / "loader.elf";
    const fs::path raw_file = work.path / "loader.bin";
    if (!write_file(payload_file, payload) ||
        !write_file(payload_source,
                    bytes{std::begin(".section .payload, \"a\", @progbits\n"
                                     ".incbin \"payload.lzma\"\n"),
                          std::end(".section .payload, \"a\", @progbits\n"
                                   ".incbin \"payload.lzma\"\n") - 1}))
        return fail("cannot write to " + work.path.string());

    if (run_program({configuration.as, "-EB", "-march=mips32r2", "-mabi=32", "-msoft-float",
                     "-I", work.path.string(), "-o", payload_object.string(),
                     payload_source.string()}) != 0)
        return fail("assembling the payload failed");
    std::vector<std::string> link = {configuration.ld, "-EB", "-nostdlib", "--gc-sections",
                                     "--build-id=none", "-T", configuration.script,
                                     "-o", linked.string(), payload_object.string(),
                                     "--start-group"};
    link.insert(link.end(), configuration.inputs.begin(), configuration.inputs.end());
    link.push_back("--end-group");
    if (run_program(link) != 0) return fail("linking the loader failed");

    bytes linked_bytes;
    elf_file linked_elf;
    if (!read_file(linked.string(), linked_bytes) || !read_elf(linked_bytes, linked_elf, error))
        return fail("cannot read the linked loader: " + error);
    const auto symbols = symbol_values(linked_elf);
    layout image;
    for (const auto& [name, field] : layout_symbols) {
        const auto found = symbols.find(name);
        if (found == symbols.end()) return fail(std::string("the linked loader lacks ") + name);
        image.*field = found->second;
    }
    const auto entry = symbols.find("startup");
    if (entry == symbols.end() || entry->second != image.loader_link_address ||
        image.loader_link_address != LINK_ADDRESS)
        return fail("startup is not the first byte at the link address");

    if (auto refusal = check_copy_length(image)) return refuse(*refusal);
    // A payload with bad properties never gets a workspace: the loader stops at the header.
    if (header->properties_valid) {
        if (auto refusal = check_workspace(image, header->lc, header->lp, ram_size))
            return refuse(*refusal);
    }

    if (run_program({configuration.objcopy, "-O", "binary", linked.string(),
                     raw_file.string()}) != 0)
        return fail("taking the raw image failed");
    bytes raw;
    if (!read_file(raw_file.string(), raw)) return fail("cannot read the raw image");
    const uint32_t image_length = image.payload_end - image.loader_link_address;
    if (raw.size() != image_length)
        return fail("the raw image holds " + std::to_string(raw.size()) +
                    " bytes, not payload_end - loader_link_address = " +
                    std::to_string(image_length));
    const uint32_t payload_offset = image.payload_start - image.loader_link_address;
    if (image.payload_end - image.payload_start != payload.size() ||
        !std::equal(payload.begin(), payload.end(), raw.begin() + payload_offset))
        return fail("the payload in the raw image differs from the one given");

    const bytes elf = elf_form(raw);
    std::string raw_temporary, elf_temporary;
    if (!write_beside(out_path, raw, raw_temporary)) return fail("cannot write " + out_path);
    if (!write_beside(elf_path, elf, elf_temporary)) {
        unlink(raw_temporary.c_str());
        return fail("cannot write " + elf_path);
    }
    if (std::rename(raw_temporary.c_str(), out_path.c_str()) != 0) {
        unlink(raw_temporary.c_str());
        unlink(elf_temporary.c_str());
        return fail("cannot write " + out_path);
    }
    if (std::rename(elf_temporary.c_str(), elf_path.c_str()) != 0) {
        unlink(elf_temporary.c_str());
        return fail("cannot write " + elf_path);
    }

    // The summary: one "name value" a line, easy to read and to parse.
    std::printf("image             %s (%u bytes)\n", out_path.c_str(), image_length);
    std::printf("elf               %s (%zu bytes)\n", elf_path.c_str(), elf.size());
    std::printf("code              %u bytes\n", image.messages_start - image.loader_link_address);
    std::printf("messages          %u bytes\n", image.messages_end - image.messages_start);
    std::printf("kernel            %" PRIu64 " bytes\n", kernel_size);
    std::printf("properties        0x%02X\n", header->properties);
    std::printf("payload           %u bytes\n", image.payload_end - image.payload_start);
    for (const auto& [name, field] : layout_symbols) std::printf("%-17s 0x%08X\n", name, image.*field);
    if (header->properties_valid) {
        const uint64_t workspace_end = image.stack_top + workspace_size(header->lc, header->lp);
        std::printf("workspace_end     0x%08" PRIX64 " (%" PRIu64 " of %" PRIu64
                    " bytes of RAM)\n",
                    workspace_end, workspace_end - KSEG0_BASE, ram_size);
    }
    return 0;
}
