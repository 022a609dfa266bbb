// The link run; contracts in link_run.h.
#include "link_run.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "boot/memory_map.h"
#include "elf_form.h"
#include "run_cleanup.h"
#include "tool_io.h"

extern char** environ;

namespace fs = std::filesystem;

namespace selvane::image {

namespace {

// The files a link puts into its folder.
constexpr const char* payload_name = "payload.lzma";
constexpr const char* source_name = "payload.s";
constexpr const char* object_name = "payload.o";
constexpr const char* linked_name = "loader.elf";
constexpr const char* raw_name = "loader.bin";
constexpr const char* folder_files[] = {payload_name, source_name, object_name, linked_name,
                                        raw_name};

// The payload's section: the stream included as it stands, found through -I.
constexpr char payload_source[] =
    ".section .payload, \"a\", @progbits\n"
    ".incbin \"payload.lzma\"\n";

bool write_whole(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

}  // namespace

const std::pair<const char*, uint32_t layout::*> layout_symbols[9] = {
    {"loader_link_address", &layout::loader_link_address},
    {"loader_run", &layout::loader_run},
    {"messages_start", &layout::messages_start},
    {"messages_end", &layout::messages_end},
    {"payload_start", &layout::payload_start},
    {"payload_end", &layout::payload_end},
    {"zeroed_data_start", &layout::zeroed_data_start},
    {"zeroed_data_end", &layout::zeroed_data_end},
    {"stack_top", &layout::stack_top}};

int run_program(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    {
        // Blocked from the start of the child up to its registration: a signal in between
        // would leave a child that nobody stops. The child starts with our usual mask
        // and the default actions.
        const cleanup::signals_blocked blocked;
        posix_spawnattr_t attributes;
        if (posix_spawnattr_init(&attributes) != 0) return -1;
        const sigset_t defaults = cleanup::handled_signals();
        posix_spawnattr_setsigmask(&attributes, &blocked.previous());
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int started = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        if (started != 0) return -1;
        cleanup::set_child(child);
    }
    // Wait without reaping, so that the child's pid stays its own until the handler no
    // longer knows it; then forget it and reap it with the signals blocked.
    siginfo_t info;
    while (waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) break;
    }
    const cleanup::signals_blocked blocked;
    cleanup::set_child(0);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

link_folder::link_folder() {
    const char* variable = std::getenv("TMPDIR");
    const std::string base = variable && *variable ? variable : "/tmp";
    // Absolute, so that a TMPDIR such as "-x" can never reach a tool as an option.
    std::error_code failure;
    const fs::path absolute = fs::absolute(base, failure);
    if (failure) {
        error_ = "cannot make the temporary folder's path " + base + " absolute: " +
                 failure.message();
        return;
    }
    std::string pattern = (absolute / "selvane-image.XXXXXX").string();
    {
        const cleanup::signals_blocked blocked;
        if (!mkdtemp(pattern.data())) {
            error_ = "cannot make a temporary folder in " + absolute.string() + " (TMPDIR): " +
                     std::strerror(errno);
            return;
        }
        if (!cleanup::set_folder(pattern.c_str())) {
            rmdir(pattern.c_str());
            error_ = "the temporary folder's path " + pattern + " is too long";
            return;
        }
        for (const char* name : folder_files) {
            if (cleanup::add_file((pattern + "/" + name).c_str()) < 0) {
                cleanup::remove_all();
                error_ = "the temporary folder's path " + pattern + " is too long";
                return;
            }
        }
    }
    path_ = pattern;
}

link_folder::~link_folder() {
    cleanup::remove_all();
    // Anything else a tool might have left: the folder goes whole.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

bool link_loader(const link_configuration& configuration, const link_folder& folder,
                 const bytes& payload, linked_loader& out, std::string& error) {
    const fs::path dir = folder.path();
    const std::string payload_file = (dir / payload_name).string();
    const std::string source_file = (dir / source_name).string();
    const std::string object_file = (dir / object_name).string();
    const std::string linked_file = (dir / linked_name).string();
    const std::string raw_file = (dir / raw_name).string();

    if (!write_whole(payload_file, payload.data(), payload.size()) ||
        !write_whole(source_file, payload_source, sizeof payload_source - 1)) {
        error = "cannot write to the temporary folder " + dir.string();
        return false;
    }
    if (run_program({configuration.as, "-EB", "-march=mips32r2", "-mabi=32", "-msoft-float",
                     "-I", dir.string(), "-o", object_file, source_file}) != 0) {
        error = "assembling the payload failed";
        return false;
    }
    std::vector<std::string> link = {configuration.ld, "-EB", "-nostdlib", "--gc-sections",
                                     "--build-id=none", "-T", configuration.script,
                                     "-o", linked_file, object_file, "--start-group"};
    link.insert(link.end(), configuration.inputs.begin(), configuration.inputs.end());
    link.push_back("--end-group");
    if (run_program(link) != 0) {
        error = "linking the loader failed";
        return false;
    }

    bytes linked_bytes;
    elf_file linked_elf;
    if (!read_file(linked_file, linked_bytes) || !read_elf(linked_bytes, linked_elf, error)) {
        error = "cannot read the linked loader: " + error;
        return false;
    }
    const auto symbols = symbol_values(linked_elf);
    layout& image = out.image;
    for (const auto& [name, field] : layout_symbols) {
        const auto found = symbols.find(name);
        if (found == symbols.end()) {
            error = std::string("the linked loader lacks ") + name;
            return false;
        }
        image.*field = found->second;
    }
    const auto entry = symbols.find("startup");
    if (entry == symbols.end() || entry->second != image.loader_link_address ||
        image.loader_link_address != LINK_ADDRESS) {
        error = "startup is not the first byte at the link address";
        return false;
    }

    if (run_program({configuration.objcopy, "-O", "binary", linked_file, raw_file}) != 0) {
        error = "taking the raw image failed";
        return false;
    }
    if (!read_file(raw_file, out.raw)) {
        error = "cannot read the raw image";
        return false;
    }
    const uint32_t image_length = image.payload_end - image.loader_link_address;
    if (out.raw.size() != image_length) {
        error = "the raw image holds " + std::to_string(out.raw.size()) +
                " bytes, not payload_end - loader_link_address = " + std::to_string(image_length);
        return false;
    }
    const uint32_t payload_offset = image.payload_start - image.loader_link_address;
    if (image.payload_end - image.payload_start != payload.size() ||
        !std::equal(payload.begin(), payload.end(), out.raw.begin() + payload_offset)) {
        error = "the payload in the raw image differs from the one given";
        return false;
    }
    return true;
}

}  // namespace selvane::image
