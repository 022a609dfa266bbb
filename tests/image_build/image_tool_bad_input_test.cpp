// selvane-image under bad input, as a careless or hostile user gives it: folders, devices
// and huge files as inputs, outputs that are folders, devices, FIFOs or one file named
// twice, a TMPDIR that looks like an option or does not exist, settings liblzma refuses,
// too little memory, and a signal during the link. Each run must end with a clear
// message and its exit status (never an abort), leave the output folder as it was (no
// file half-written or replaced) and leave nothing in TMPDIR. Runs in the sanitizer
// build too.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_run.h"

#ifndef SELVANE_IMAGE_TOOL
#error "SELVANE_IMAGE_TOOL names the selvane-image executable"
#endif

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space: no address-space limit fits it.
constexpr bool memory_limits_work = false;
#else
constexpr bool memory_limits_work = true;
#endif

void write_bytes(const fs::path& path, const bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A small kernel that compresses quickly.
bytes small_kernel() {
    bytes kernel(20000);
    for (size_t i = 0; i < kernel.size(); ++i) kernel[i] = uint8_t(i / 7 ^ i % 13);
    return kernel;
}

// A payload that boots: a header for 16 bytes and range-coded data of 64 zero bytes,
// which decode as zero bytes.
bytes booting_payload() {
    bytes payload = {0x6D, 0, 0, 0x80, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    payload.resize(13 + 64, 0);
    return payload;
}

// A payload header (properties 0x6D, 8 MiB dictionary, 1000 bytes) and `length` bytes of
// data that do not decode: a large input for the assembler and the linker, built with
// --allow-undecodable-payload.
bytes large_payload(size_t length) {
    bytes payload = {0x6D, 0, 0, 0x80, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0};
    payload.resize(13 + length);
    uint32_t state = 7;
    for (size_t i = 13; i < payload.size(); ++i) {
        state = state * 1103515245 + 12345;
        payload[i] = uint8_t(state >> 24);
    }
    return payload;
}

// The folder of one case: inputs in in/, outputs in out/, TMPDIR tmp/.
struct case_folder {
    fs::path root, in, out, tmp;
    explicit case_folder(const fs::path& base) : root(base) {
        fs::remove_all(root);
        in = root / "in";
        out = root / "out";
        tmp = root / "tmp";
        for (const fs::path& p : {in, out, tmp}) fs::create_directories(p);
    }
};

// What a folder holds: "name (old)" for a file that old_outputs() wrote, "name (new)"
// for any other file, "name/" for a folder, "name|" for a FIFO, "name@" for a symbolic
// link.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        const fs::file_status status = fs::symlink_status(entry.path());
        if (fs::is_symlink(status)) names.push_back(name + "@");
        else if (fs::is_directory(status)) names.push_back(name + "/");
        else if (fs::is_fifo(status)) names.push_back(name + "|");
        else names.push_back(name + (read_text(entry.path()).rfind("old ", 0) == 0 ? " (old)" : " (new)"));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The child of `parent` that runs the cross linker, or 0.
pid_t linker_child(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    pid_t child;
    while (children >> child) {
        std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline", std::ios::binary);
        std::string first;
        std::getline(cmdline, first, '\0');
        if (first.size() >= 3 && first.compare(first.size() - 3, 3, "-ld") == 0) return child;
    }
    return 0;
}

struct bad_input_case {
    const char* name;
    // Placeholders: IN/, OUT/ and TMP/ stand for the case's folders.
    std::vector<std::string> arguments;
    // Prepares the inputs and what the output folder holds before the run.
    void (*prepare)(const case_folder&);
    std::vector<std::string> environment;  // NAME=VALUE, placeholders too
    unsigned long long memory_limit = 0;   // the child's address space; 0: none
    int signal = 0;                        // sent while the linker runs
    int status = 1;                        // the exit status expected (signal: none)
    std::vector<std::string> message;      // parts of standard error
    // What the output folder holds afterwards, as listing() shows it; empty: the same
    // as before the run.
    std::vector<std::string> outputs_after = {};
};

void PrintTo(const bad_input_case& c, std::ostream* out) { *out << c.name; }

void kernel_file(const case_folder& f) { write_bytes(f.in / "kernel.bin", small_kernel()); }
// A sparse file of 5 GiB.
void huge_file(const case_folder& f) {
    std::ofstream(f.in / "huge.bin").close();
    fs::resize_file(f.in / "huge.bin", 5ull << 30);
}
void old_outputs(const case_folder& f) {
    kernel_file(f);
    write_bytes(f.out / "image.bin", bytes{'o', 'l', 'd', ' ', 'i', 'm', 'a', 'g', 'e'});
    write_bytes(f.out / "image.elf", bytes{'o', 'l', 'd', ' ', 'e', 'l', 'f'});
}

const std::string limit_text = "24772608 (0x017A0000)";
const std::string liblzma_limits =
    "it takes lc + lp at most 4, pb at most 4 and a dictionary of 4096 bytes to 1.5 GiB";
const std::vector<std::string> kernel_out_elf = {"--kernel", "IN/kernel.bin", "--out",
                                                 "OUT/image.bin", "--elf", "OUT/image.elf"};

// A 20 MiB payload, long enough to link that a signal can be sent while the linker runs.
const std::vector<std::string> large_payload_arguments = {
    "--payload", "IN/payload.lzma", "--allow-undecodable-payload", "--out", "OUT/image.bin", "--elf",
    "OUT/image.elf"};
void large_payload_file(const case_folder& f) { write_bytes(f.in / "payload.lzma", large_payload(20u << 20)); }
void old_outputs_and_large_payload(const case_folder& f) {
    old_outputs(f);
    large_payload_file(f);
}

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

const bad_input_case cases[] = {
    // Inputs that are no files, or far too large ones.
    {"kernel_is_a_folder", {"--kernel", "IN/", "--out", "OUT/image.bin", "--elf", "OUT/image.elf"},
     old_outputs, {}, 0, 0, 1, {"the kernel", "is a folder, not a file"}},
    {"payload_is_a_folder", {"--payload", "IN/", "--out", "OUT/image.bin", "--elf", "OUT/image.elf"},
     old_outputs, {}, 0, 0, 1, {"the payload", "is a folder, not a file"}},
    {"kernel_is_dev_zero",
     {"--kernel", "/dev/zero", "--out", "OUT/image.bin", "--elf", "OUT/image.elf"}, old_outputs, {},
     512ull << 20, 0, 1, {"refused: the kernel /dev/zero holds more than " + limit_text}},
    {"payload_is_dev_zero",
     {"--payload", "/dev/zero", "--out", "OUT/image.bin", "--elf", "OUT/image.elf"}, old_outputs, {},
     512ull << 20, 0, 1, {"refused: the payload /dev/zero holds more than " + limit_text}},
    {"kernel_of_5_GiB",
     {"--kernel", "IN/huge.bin", "--out", "OUT/image.bin", "--elf", "OUT/image.elf"},
     huge_file, {}, 512ull << 20, 0, 1, {"holds 5368709120 (0x140000000) bytes, over the limit of " + limit_text}},
    {"payload_of_5_GiB",
     {"--payload", "IN/huge.bin", "--out", "OUT/image.bin", "--elf", "OUT/image.elf"},
     huge_file, {}, 512ull << 20, 0, 1, {"holds 5368709120 (0x140000000) bytes, over the limit of " + limit_text}},
    {"kernel_missing", kernel_out_elf, nullptr, {}, 0, 0, 1,
     {"cannot open the kernel", "No such file or directory"}},

    // Outputs that a new file must not replace, or one file named twice.
    {"elf_is_a_folder", kernel_out_elf,
     [](const case_folder& f) {
         old_outputs(f);
         fs::remove(f.out / "image.elf");
         fs::create_directory(f.out / "image.elf");
     },
     {}, 0, 0, 1, {"refused: --elf", "image.elf is a folder, not a regular file"}},
    {"out_is_a_folder", kernel_out_elf,
     [](const case_folder& f) {
         kernel_file(f);
         fs::create_directory(f.out / "image.bin");
     },
     {}, 0, 0, 1, {"refused: --out", "image.bin is a folder, not a regular file"}},
    {"out_is_a_device", {"--kernel", "IN/kernel.bin", "--out", "/dev/null", "--elf", "OUT/image.elf"},
     kernel_file, {}, 0, 0, 1, {"refused: --out /dev/null is a device node, not a regular file"}},
    {"elf_is_a_fifo", kernel_out_elf,
     [](const case_folder& f) {
         kernel_file(f);
         ASSERT_EQ(mkfifo((f.out / "image.elf").c_str(), 0644), 0);
     },
     {}, 0, 0, 1, {"refused: --elf", "image.elf is a FIFO, not a regular file"}},
    {"one_path_twice",
     {"--kernel", "IN/kernel.bin", "--out", "OUT/image.bin", "--elf", "OUT/image.bin"}, old_outputs,
     {}, 0, 0, 1, {"name the same file"}},
    {"one_new_file_spelled_twice",
     {"--kernel", "IN/kernel.bin", "--out", "OUT/image.bin", "--elf", "OUT/../out/./image.bin"},
     kernel_file, {}, 0, 0, 1, {"name the same file"}},
    {"one_file_by_a_link",
     {"--kernel", "IN/kernel.bin", "--out", "OUT/image.bin", "--elf", "OUT/link.elf"},
     [](const case_folder& f) {
         old_outputs(f);
         fs::create_symlink("image.bin", f.out / "link.elf");
     },
     {}, 0, 0, 1, {"name the same file"}},

    // TMPDIR: relative and beginning with '-' (made absolute, never an option), or missing.
    {"tmpdir_like_an_option", kernel_out_elf,
     [](const case_folder& f) {
         old_outputs(f);
         fs::create_directory(f.out / "-tmp");
     },
     {"TMPDIR=-tmp"}, 0, 0, 0, {}, {"-tmp/", "image.bin (new)", "image.elf (new)"}},
    {"tmpdir_missing", kernel_out_elf, old_outputs, {"TMPDIR=-missing"}, 0, 0, 1,
     {"cannot make a temporary folder in", "-missing (TMPDIR)"}},

    // Settings liblzma refuses, and too little memory for what it is asked.
    {"lc_plus_lp_over_4", with(kernel_out_elf, {"--lc", "3", "--lp", "2"}), old_outputs, {}, 0, 0, 1,
     {"liblzma refuses the settings lc 3, lp 2, pb 2", liblzma_limits}},
    {"pb_over_4", with(kernel_out_elf, {"--pb", "5"}), old_outputs, {}, 0, 0, 1,
     {"liblzma refuses the settings lc 1, lp 2, pb 5", liblzma_limits}},
    {"dictionary_below_4_KiB", with(kernel_out_elf, {"--dict", "4095"}), old_outputs, {}, 0, 0, 1,
     {"dictionary 4095 bytes", liblzma_limits}},
    {"dictionary_over_1.5_GiB", with(kernel_out_elf, {"--dict", "0x60000001"}), old_outputs, {}, 0, 0, 1,
     {"dictionary 1610612737 bytes", liblzma_limits, "(1610612736 bytes)"}},
    {"dictionary_of_1.5_GiB_in_1_GiB", with(kernel_out_elf, {"--dict", "0x60000000"}), old_outputs, {},
     1ull << 30, 0, 1, {"liblzma could not get the memory", "out of memory"}},
    {"kernel_in_64_MiB", kernel_out_elf, old_outputs, {}, 64ull << 20, 0, 1,
     {"liblzma could not get the memory", "out of memory"}},
    {"kernel_of_20_MiB_read_in_30_MiB", kernel_out_elf,
     [](const case_folder& f) {
         old_outputs(f);
         write_bytes(f.in / "kernel.bin", bytes(20u << 20, 0x5A));
     },
     {}, 30ull << 20, 0, 1, {"not enough memory to read the kernel", "out of memory"}},
    {"payload_checked_in_30_MiB",
     {"--payload", "IN/payload.lzma", "--out", "OUT/image.bin", "--elf", "OUT/image.elf"},
     [](const case_folder& f) {
         old_outputs(f);
         write_bytes(f.in / "payload.lzma", booting_payload());
     },
     {}, 30ull << 20, 0, 1,
     {"not enough memory to check the payload with the loader's decoder", "out of memory"}},

    // A signal while the linker runs: the run ends by that signal, its files gone.
    {"sigint_during_the_link", large_payload_arguments, old_outputs_and_large_payload, {}, 0, SIGINT, 1, {}},
    {"sigterm_during_the_link", large_payload_arguments, large_payload_file, {}, 0, SIGTERM, 1, {}},
    {"sighup_during_the_link", large_payload_arguments, old_outputs_and_large_payload, {}, 0, SIGHUP, 1, {}},
};

std::string substitute(const std::string& text, const case_folder& f) {
    std::string out = text;
    const std::pair<const char*, fs::path> names[] = {{"IN/", f.in}, {"OUT/", f.out}, {"TMP/", f.tmp}};
    for (const auto& [placeholder, path] : names) {
        const size_t at = out.find(placeholder);
        if (at != std::string::npos) out.replace(at, std::strlen(placeholder), path.string() + "/");
    }
    return out;
}

class BadInput : public testing::TestWithParam<bad_input_case> {};

TEST_P(BadInput, ClearMessageExitStatusAndNothingLeftOrReplaced) {
    const bad_input_case& c = GetParam();
    // Under AddressSanitizer a case runs without its memory limit, unless running out of
    // memory is what it shows.
    const bool memory_failure = std::any_of(c.message.begin(), c.message.end(), [](const std::string& part) {
        return part.find("out of memory") != std::string::npos;
    });
    if (c.memory_limit != 0 && !memory_limits_work && memory_failure) {
        GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    }
    const case_folder f(fs::temp_directory_path() / ("selvane-bad-input-" + std::to_string(getpid()) +
                                                     "-" + c.name));
    if (c.prepare) {
        ASSERT_NO_FATAL_FAILURE(c.prepare(f));
    }
    const std::vector<std::string> before = listing(f.out);

    std::vector<std::string> arguments = {SELVANE_IMAGE_TOOL};
    for (const std::string& a : c.arguments) arguments.push_back(substitute(a, f));
    tool_run::options options;
    options.environment = {"TMPDIR=" + f.tmp.string()};
    for (const std::string& e : c.environment) options.environment.push_back(substitute(e, f));
    options.address_space_limit = memory_limits_work ? c.memory_limit : 0;
    // A relative TMPDIR is taken against the working folder: the output folder here.
    options.directory = f.out.string();

    tool_run::result result;
    if (c.signal == 0) {
        result = tool_run::run(arguments, options);
    } else {
        // The link of a 20 MiB payload takes a while; if a run ends before its linker is
        // seen, it is tried again.
        bool sent = false;
        for (int attempt = 0; attempt < 5 && !sent; ++attempt) {
            if (attempt > 0) {
                fs::remove(f.out / "image.bin");
                fs::remove(f.out / "image.elf");
                if (c.prepare) c.prepare(f);
            }
            tool_run::background run(arguments, f.root.string(), options);
            ASSERT_TRUE(run.started());
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < give_up) {
                if (linker_child(run.pid()) != 0) {
                    kill(run.pid(), c.signal);
                    sent = true;
                    break;
                }
                siginfo_t info = {};
                if (waitid(P_PID, id_t(run.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == run.pid())
                    break;  // it ended before its linker was seen
            }
            result = run.wait();
        }
        ASSERT_TRUE(sent) << "the linker was never seen running";
    }

    if (c.signal != 0) {
        EXPECT_EQ(result.signal, c.signal) << "status " << result.status << "\n" << result.err;
    } else {
        EXPECT_EQ(result.signal, 0) << "the tool was ended by a signal:\n" << result.err;
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.err.find("terminate called"), std::string::npos) << result.err;
    }
    for (const std::string& part : c.message)
        EXPECT_NE(result.err.find(part), std::string::npos) << part << "\n" << result.err;
    if (c.status != 0 || c.signal != 0) {
        EXPECT_EQ(result.out, "") << "no summary of a failed run";
    }

    EXPECT_EQ(listing(f.out), c.outputs_after.empty() ? before : c.outputs_after)
        << "the output folder";
    EXPECT_EQ(listing(f.tmp), std::vector<std::string>{}) << "TMPDIR";
    if (std::string(c.name) == "tmpdir_like_an_option") {
        EXPECT_EQ(listing(f.out / "-tmp"), std::vector<std::string>{}) << "the relative TMPDIR";
    }
    if (std::string(c.name) == "out_is_a_device") {
        struct stat status;
        ASSERT_EQ(stat("/dev/null", &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
    fs::remove_all(f.root);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<bad_input_case>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
