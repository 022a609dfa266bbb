/*
 * Runs make-demo-kernel and selvane-image and turns their output files and printed summary into
 * byte vectors and loader_image values. An image request goes through built_once, which on a first
 * use of the name writes the input into the work folder and calls build to run the tool, read the
 * raw image back and parse its layout. Kernels and images stay in function-local maps keyed by
 * name, so the references handed out remain valid as later entries are added. Failures surface as
 * std::runtime_error, except that run_make_demo_kernel returns a nonzero exit status to its
 * caller.
 */
#include "boot_images.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "tool_run.h"

#ifndef SELVANE_IMAGE_TOOL
#error "SELVANE_IMAGE_TOOL names the selvane-image executable"
#endif
#ifndef MAKE_DEMO_KERNEL_TOOL
#error "MAKE_DEMO_KERNEL_TOOL names the make-demo-kernel executable"
#endif
#ifndef BOOT_TEST_WORK_ROOT
#error "BOOT_TEST_WORK_ROOT names the folder for the test processes' files"
#endif

namespace boot_test {
namespace {

// Runs `tool` with `arguments`, no shell.
tool_run::result run_tool(const std::string& tool, const tool_arguments& arguments) {
    tool_arguments all = {tool};
    all.insert(all.end(), arguments.begin(), arguments.end());
    tool_run::result result = tool_run::run(all);
    // Only a tool that did not start throws here; a nonzero exit status is left to the callers,
    // because some tests expect one.
    if (!result.started) throw std::runtime_error("cannot run " + tool);
    return result;
}

// The work folder, removed with its files when the process ends.
struct work_folder {
    std::string path;
    work_folder() {
        // mkdtemp creates only the last path component, so the root has to exist first.
        std::filesystem::create_directories(BOOT_TEST_WORK_ROOT);
        std::string pattern = std::string(BOOT_TEST_WORK_ROOT) + "/run.XXXXXX";
        // mkdtemp replaces the X's inside the buffer itself, so afterwards `pattern` holds the
        // real folder name.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern);
        path = pattern;
    }
    ~work_folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// "name   0x81800A7C ..." lines of the tool's summary.
uint32_t summary_value(const std::string& summary, const std::string& name) {
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key, value;
        fields >> key >> value;
        // The whole first word must match, so "messages" does not pick up the "messages_start"
        // line. Base 0 lets stoul take both 0x-prefixed hex and plain decimal.
        if (key == name) return uint32_t(std::stoul(value, nullptr, 0));
    }
    throw std::runtime_error("selvane-image printed no " + name + ":\n" + summary);
}

loader_image build(const std::string& name, const std::string& input_option, const std::string& input_path,
                   const tool_arguments& options) {
    loader_image image;
    image.raw_path = work_dir() + "/" + name + ".bin";
    image.elf_path = work_dir() + "/" + name + ".elf";
    tool_arguments arguments = {input_option, input_path, "--out", image.raw_path, "--elf", image.elf_path};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const tool_run::result tool = run_tool(SELVANE_IMAGE_TOOL, arguments);
    if (tool.status != 0)
        throw std::runtime_error("selvane-image failed for " + name + ":\n" + tool.out + tool.err);
    // Kept on success too: a payload built with --allow-undecodable-payload leaves its warning
    // here, which tests search.
    image.tool_errors = tool.err;
    const std::string& summary = tool.out;
    image.raw = read_file(image.raw_path);
    image.messages_start = summary_value(summary, "messages_start");
    image.messages_end = summary_value(summary, "messages_end");
    image.code_bytes = summary_value(summary, "code");
    image.message_bytes = summary_value(summary, "messages");
    image.payload_start = summary_value(summary, "payload_start");
    image.payload_end = summary_value(summary, "payload_end");
    image.zeroed_data_start = summary_value(summary, "zeroed_data_start");
    image.zeroed_data_end = summary_value(summary, "zeroed_data_end");
    image.stack_top = summary_value(summary, "stack_top");
    image.loader_run = summary_value(summary, "loader_run");
    // The raw image begins at link_address, so subtracting it turns an address into an offset in
    // `raw`. This check must precede the slice below, which takes everything from payload_start to
    // the end of `raw` as payload.
    if (image.payload_end - link_address != image.raw.size())
        throw std::runtime_error("payload_end does not end the raw image of " + name);
    image.payload.assign(image.raw.begin() + (image.payload_start - link_address), image.raw.end());
    // Little-endian, whatever the host's order: a size of 100003 (0x000186A3) is stored as A3 86
    // 01 00. at() throws if the payload is too short to hold these bytes.
    image.kernel_size = uint32_t(image.payload.at(header_size_offset)) |
                        uint32_t(image.payload.at(header_size_offset + 1)) << 8 |
                        uint32_t(image.payload.at(header_size_offset + 2)) << 16 |
                        uint32_t(image.payload.at(header_size_offset + 3)) << 24;
    return image;
}

// The image `name`, built on the first request from `input` (the kernel for --kernel, the
// payload for --payload) and kept for the rest of the process. Names are unique across
// both kinds: they name the files in the work folder.
const loader_image& built_once(const std::string& name, const std::string& input_option,
                               const std::string& extension, const bytes& input, const tool_arguments& options) {
    static std::map<std::string, std::unique_ptr<loader_image>> images;
    auto& slot = images[name];
    // The name alone is the key: a repeated name returns the first image without looking at the
    // new input or options. If build throws, the slot stays null and the next request tries again.
    if (!slot) {
        const std::string path = work_dir() + "/" + name + extension;
        write_file(path, input);
        slot = std::make_unique<loader_image>(build(name, input_option, path, options));
        if (input_option == "--kernel") slot->kernel = input;
    }
    return *slot;
}

}  // namespace

const std::string& work_dir() {
    // Created on the first call and destroyed at normal process exit, which removes the folder.
    static const work_folder folder;
    return folder.path;
}

const bytes& demo_kernel(uint32_t length, const std::string& filler) {
    static std::map<std::string, bytes> kernels;
    // Length and filler are both in the name, so each pair gets its own file and map entry, e.g.
    // "demo-kernel-kernel-100003".
    const std::string name = "demo-kernel-" + filler + "-" + std::to_string(length);
    auto found = kernels.find(name);
    if (found != kernels.end()) return found->second;
    const std::string path = work_dir() + "/" + name + ".bin";
    const tool_run::result tool = run_tool(
        MAKE_DEMO_KERNEL_TOOL, {"--length", std::to_string(length), "--filler", filler, "--out", path});
    if (tool.status != 0) throw std::runtime_error("make-demo-kernel failed:\n" + tool.out + tool.err);
    return kernels.emplace(name, read_file(path)).first->second;
}

int run_make_demo_kernel(const tool_arguments& arguments, std::string& output) {
    const tool_run::result tool = run_tool(MAKE_DEMO_KERNEL_TOOL, arguments);
    output = tool.out + tool.err;
    return tool.status;
}

const loader_image& image_for_kernel(const std::string& name, const bytes& kernel, const tool_arguments& options) {
    return built_once(name, "--kernel", ".kernel", kernel, options);
}

loader_image with_header_size(const loader_image& image, uint32_t size) {
    loader_image patched = image;
    // The files on disk still carry the old header, so the copy must not point to them.
    patched.elf_path.clear();
    patched.raw_path.clear();
    set_header_size(patched.payload, size);
    const size_t at = image.payload_start - link_address;
    // The header exists twice, in `payload` and inside `raw`, and both must agree. Only its 13
    // bytes change, so the image's length and layout stay valid.
    std::copy(patched.payload.begin(), patched.payload.begin() + header_length, patched.raw.begin() + long(at));
    patched.kernel_size = size;
    return patched;
}

const loader_image& image_for_payload(const std::string& name, const bytes& payload, const tool_arguments& options) {
    return built_once(name, "--payload", ".lzma", payload, options);
}

const loader_image& image_for_undecodable_payload(const std::string& name, const bytes& payload) {
    return built_once(name, "--payload", ".lzma", payload, {"--allow-undecodable-payload"});
}

}  // namespace boot_test
