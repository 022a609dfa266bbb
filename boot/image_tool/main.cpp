// selvane-image: builds the loader image for a kernel.
//
//   selvane-image --kernel FILE --out IMAGE.bin --elf IMAGE.elf
//                 [--lc 1] [--lp 2] [--pb 2] [--dict 8MiB] [--ram-size 32MiB]
//   selvane-image --payload FILE --out IMAGE.bin --elf IMAGE.elf [--ram-size 32MiB]
//                 [--allow-undecodable-payload]
//
// --kernel: the kernel, linked to run at 0x80060000 and entered at its first byte; it is
//   compressed with liblzma's strongest setting, preset 9 extreme (lc/lp/pb and the
//   dictionary size settable; the kernel's exact length goes into the header's size
//   field, and no end marker follows).
// --payload: an already compressed payload (13-byte header and range-coded data), put
//   into the image as it stands; the limits read the kernel size from its header.
// --allow-undecodable-payload: with --payload, build the image even when the loader's
//   decoder finds that it cannot boot (for tests of the loader's failures); the finding
//   is printed as a warning.
// --ram-size: RAM of the board from physical address 0, which must hold the LZMA
//   workspace above stack_top.
// Sizes take a decimal or 0x number with an optional KiB or MiB suffix.
//
// The payload is decoded on the host by the loader's own decoder before anything is
// written; the loader's code is linked with it (link_run.h), the raw image taken from
// loader_link_address up to payload_end, and the ELF form written around it. The build
// refuses, exit status 1 and no output written or replaced, every input that cannot
// boot or breaks a limit (image_limits.h), and outputs that name one file twice or are
// not regular files. Both outputs are written beside their places and renamed into
// place together; the temporary files go on every exit, SIGINT, SIGTERM and SIGHUP
// included (run_cleanup.h). Usage errors exit with status 2.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "boot/memory_map.h"
#include "image_build.h"
#include "run_cleanup.h"

#ifndef SELVANE_LOADER_LINK_CONF
#error "SELVANE_LOADER_LINK_CONF names the target build's loader-link.conf"
#endif

using namespace selvane::image;

namespace {

const char* const usage =
    "usage: selvane-image (--kernel FILE | --payload FILE) --out IMAGE.bin --elf IMAGE.elf\n"
    "                     [--lc 1] [--lp 2] [--pb 2] [--dict 8MiB] [--ram-size 32MiB]\n"
    "                     [--allow-undecodable-payload]\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "selvane-image: %s\n", message.c_str());
    return 1;
}

int refuse(const std::string& message) {
    std::fprintf(stderr, "selvane-image: refused: %s\n", message.c_str());
    return 1;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "selvane-image: %s\n%s", message.c_str(), usage);
    return 2;
}

bool parse_u32(const std::string& text, uint32_t& out) {
    const auto value = parse_size(text);
    if (!value || *value > UINT32_MAX) return false;
    out = uint32_t(*value);
    return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct arguments {
    std::string kernel_path, payload_path, out_path, elf_path;
    lzma_settings settings;
    bool settings_given = false;
    bool allow_undecodable = false;
    uint64_t ram_size = 32u << 20;
};

// Parses the command line; answers the exit status to end with, or -1 to go on.
int parse_arguments(int argc, char** argv, arguments& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (option == "--allow-undecodable-payload") {
            out.allow_undecodable = true;
            continue;
        }
        if (i + 1 >= argc) return usage_error(option + " needs a value");
        const std::string value = argv[++i];
        bool ok = true;
        if (option == "--kernel") out.kernel_path = value;
        else if (option == "--payload") out.payload_path = value;
        else if (option == "--out") out.out_path = value;
        else if (option == "--elf") out.elf_path = value;
        else if (option == "--lc") ok = parse_u32(value, out.settings.lc), out.settings_given = true;
        else if (option == "--lp") ok = parse_u32(value, out.settings.lp), out.settings_given = true;
        else if (option == "--pb") ok = parse_u32(value, out.settings.pb), out.settings_given = true;
        else if (option == "--dict")
            ok = parse_u32(value, out.settings.dictionary_size), out.settings_given = true;
        else if (option == "--ram-size") {
            const auto size = parse_size(value);
            ok = size.has_value();
            if (ok) out.ram_size = *size;
        } else {
            return usage_error("unknown option " + option);
        }
        if (!ok) {
            std::fprintf(stderr, "selvane-image: %s: not a size: %s\n", option.c_str(),
                         value.c_str());
            return 2;
        }
    }
    if (out.kernel_path.empty() == out.payload_path.empty() || out.out_path.empty() ||
        out.elf_path.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (!out.payload_path.empty() && out.settings_given)
        return usage_error("--lc, --lp, --pb and --dict apply to --kernel only");
    if (!out.kernel_path.empty() && out.allow_undecodable)
        return usage_error("--allow-undecodable-payload applies to --payload only");
    return -1;
}

// What the check found, for the summary.
std::string check_summary(const decode_check& check) {
    std::string found;
    switch (check.result) {
    case decode_check::verdict::boots: found = "boots"; break;
    case decode_check::verdict::bad_properties: found = "bad properties"; break;
    case decode_check::verdict::data_error: found = "data error"; break;
    case decode_check::verdict::early_end: found = "end marker too early"; break;
    case decode_check::verdict::differs: found = "other bytes than the kernel's"; break;
    case decode_check::verdict::no_memory: found = "out of memory"; break;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%.2f s, the loader's decoder on the host: %u of %u bytes, %s",
                  check.seconds, check.written, check.kernel_size, found.c_str());
    return text;
}

int build(const arguments& args) {
    if (auto refusal = check_outputs(args.out_path, args.elf_path)) return refuse(*refusal);

    link_configuration configuration;
    std::string error;
    if (!read_configuration(SELVANE_LOADER_LINK_CONF, configuration, error)) return fail(error);

    // The payload: the kernel compressed, or the given stream.
    const bool from_kernel = !args.kernel_path.empty();
    const std::string what = from_kernel ? "kernel" : "payload";
    const std::string& input_path = from_kernel ? args.kernel_path : args.payload_path;
    input_file input = read_input(input_path, input_size_limit());
    if (input.result == input_file::status::too_large)
        return refuse(input_too_large(what, input_path, input.size));
    if (input.result != input_file::status::read) return fail(input_failure(input, what, input_path));

    bytes payload;
    double compression_seconds = 0;
    if (from_kernel) {
        if (auto refusal = check_kernel_size(input.content.size())) return refuse(*refusal);
        const auto start = std::chrono::steady_clock::now();
        if (!compress_kernel(input.content, args.settings, payload, error)) return fail(error);
        compression_seconds = seconds_since(start);
    } else {
        payload.swap(input.content);
    }
    const auto header = read_payload_header(payload);
    if (!header)
        return refuse("the payload holds " + std::to_string(payload.size()) +
                      " bytes, fewer than its 13-byte header");
    const uint64_t kernel_size = header->uncompressed_size;
    if (auto refusal = check_kernel_size(kernel_size)) return refuse(*refusal);

    // What the loader would do with it, before anything is written.
    const decode_check check = check_payload(payload, from_kernel ? &input.content : nullptr);
    if (auto failure = check_failure(check)) {
        const bool allowed = args.allow_undecodable &&
                             check.result != decode_check::verdict::no_memory;
        if (!allowed) {
            if (check.result == decode_check::verdict::no_memory) return fail(*failure);
            return refuse(*failure + (from_kernel ? "" : " (--allow-undecodable-payload builds "
                                                         "it all the same, for tests)"));
        }
        std::fprintf(stderr, "selvane-image: warning: %s; built all the same "
                     "(--allow-undecodable-payload)\n", failure->c_str());
    }
    bytes().swap(input.content);

    link_folder folder;
    if (folder.path().empty()) return fail(folder.error());
    linked_loader linked;
    if (!link_loader(configuration, folder, payload, linked, error)) return fail(error);
    const layout& image = linked.image;

    if (auto refusal = check_copy_length(image)) return refuse(*refusal);
    // A payload with bad properties never gets a workspace: the loader stops at the header.
    if (header->properties_valid) {
        if (auto refusal = check_workspace(image, header->lc, header->lp, args.ram_size))
            return refuse(*refusal);
    }

    const bytes elf = elf_form(linked.raw);
    if (!write_outputs(args.out_path, linked.raw, args.elf_path, elf, error)) return fail(error);

    // The summary: one "name value" a line, easy to read and to parse.
    const uint32_t image_length = image.payload_end - image.loader_link_address;
    std::printf("image             %s (%u bytes)\n", args.out_path.c_str(), image_length);
    std::printf("elf               %s (%zu bytes)\n", args.elf_path.c_str(), elf.size());
    std::printf("code              %u bytes\n", image.messages_start - image.loader_link_address);
    std::printf("messages          %u bytes\n", image.messages_end - image.messages_start);
    std::printf("kernel            %" PRIu64 " bytes\n", kernel_size);
    std::printf("properties        0x%02X\n", header->properties);
    std::printf("payload           %u bytes\n", image.payload_end - image.payload_start);
    if (from_kernel)
        std::printf("compression       %.2f s, %s (lc %u, lp %u, pb %u, dictionary %u bytes)\n",
                    compression_seconds, compression_setting, args.settings.lc, args.settings.lp,
                    args.settings.pb, args.settings.dictionary_size);
    std::printf("check             %s\n", check_summary(check).c_str());
    for (const auto& [name, field] : layout_symbols) std::printf("%-17s 0x%08X\n", name, image.*field);
    if (header->properties_valid) {
        const uint64_t workspace_end = image.stack_top + workspace_size(header->lc, header->lp);
        std::printf("workspace_end     0x%08" PRIX64 " (%" PRIu64 " of %" PRIu64
                    " bytes of RAM)\n",
                    workspace_end, workspace_end - KSEG0_BASE, args.ram_size);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    cleanup::install_signal_handlers();
    try {
        arguments args;
        const int status = parse_arguments(argc, argv, args);
        if (status >= 0) return status;
        return build(args);
    } catch (const std::bad_alloc&) {
        cleanup::remove_all();
        return fail("out of memory");
    } catch (const std::exception& failure) {
        cleanup::remove_all();
        return fail(std::string("unexpected failure: ") + failure.what());
    }
}
