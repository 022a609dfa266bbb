// make-demo-kernel run as a user runs it (argument vector, no shell): the largest kernel
// of the initramfs filler, and a table of bad arguments, inputs and outputs, each with
// its exit status, its message and the folder left as it was: no output written, an
// earlier output kept, no temporary file behind. Then SIGINT, SIGTERM and SIGHUP
// during a run.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_kernel.h"
#include "scratch_folder.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

const std::string tool = MAKE_DEMO_KERNEL_TOOL;
constexpr const char* earlier_kernel = "an earlier kernel file\n";

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space: a memory limit stops the tool
// before it starts.
constexpr bool memory_limits_work = false;
#else
constexpr bool memory_limits_work = true;
#endif

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every entry of a folder (files, folders, FIFOs), with what a small regular file
// holds, or the size of a large one.
std::map<std::string, std::string> folder_state(const fs::path& dir) {
    std::map<std::string, std::string> state;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        std::string& what = state[entry.path().filename().string()];
        if (!entry.is_regular_file()) what = "(not a regular file)";
        else if (entry.file_size() > 65536) what = "(" + std::to_string(entry.file_size()) + " bytes)";
        else what = read_text(entry.path());
    }
    return state;
}

// A fresh folder per test, with an earlier output in it that a failed run must keep.
class MakeDemoKernelRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        write_text(dir / "kernel.bin", earlier_kernel);
    }
    // "{dir}" in an argument stands for the test's folder.
    std::vector<std::string> command(const std::vector<std::string>& arguments) const {
        std::vector<std::string> all = {tool};
        for (const std::string& argument : tool_run::substituted(arguments, "{dir}", dir.string()))
            all.push_back(argument);
        return all;
    }
    tool_run::scratch_folder folder{"make-demo-kernel-test"};
    const fs::path& dir = folder.path();
};

// ---- refusals ----------------------------------------------------------------------------

struct refusal {
    const char* name;
    std::vector<std::string> arguments;
    int status;           // 1 refused, 2 bad usage
    const char* message;  // a part of standard error
    std::function<void(const fs::path&)> prepare = {};  // what the folder holds besides kernel.bin
    unsigned long long address_space_limit = 0;
    unsigned long long file_size_limit = 0;
};

void make_fifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }

// A file of 5 GiB that takes no room: only its length is set.
void make_sparse_5_gib(const fs::path& path) {
    write_text(path, "");
    fs::resize_file(path, 5ull << 30);
}

constexpr unsigned long long mib = 1ull << 20;

const refusal refusals[] = {
    // The kernel program.
    {"ProgramIsADirectory", {"--program", "{dir}", "--out", "{dir}/kernel.bin"}, 1,
     "cannot be read: Is a directory"},
    {"ProgramIsMissing", {"--program", "{dir}/none", "--out", "{dir}/kernel.bin"}, 1,
     "cannot be read: No such file or directory"},
    {"ProgramIsEndless", {"--program", "/dev/zero", "--out", "{dir}/kernel.bin"}, 1,
     "/dev/zero holds more than 24772608 bytes (the largest kernel)", {}, 256 * mib},
    {"ProgramOf5GiB", {"--program", "{dir}/huge", "--out", "{dir}/kernel.bin"}, 1,
     "holds 5368709120 bytes, more than 24772608 bytes (the largest kernel)",
     [](const fs::path& dir) { make_sparse_5_gib(dir / "huge"); }, 256 * mib},
    {"ProgramIsNotTheDemoKernel", {"--program", "{dir}/kernel.bin", "--out", "{dir}/kernel.bin"}, 1,
     "is not the demo kernel program"},
    // The output.
    {"OutputIsADirectory", {"--out", "{dir}/folder"}, 1, "folder is a directory, not a regular file",
     [](const fs::path& dir) { fs::create_directory(dir / "folder"); }},
    {"OutputIsAFifo", {"--out", "{dir}/fifo"}, 1, "fifo is a FIFO, not a regular file",
     [](const fs::path& dir) { make_fifo(dir / "fifo"); }},
    {"OutputIsADevice", {"--out", "/dev/null"}, 1, "/dev/null is a device, not a regular file"},
    {"OutputFolderIsMissing", {"--out", "{dir}/none/kernel.bin"}, 1,
     "none/kernel.bin: No such file or directory"},
    // A write that fails half-way, as on a full disk: the earlier output stays.
    {"WriteFails", {"--length", "300000", "--out", "{dir}/kernel.bin"}, 1, "kernel.bin: File too large", {}, 0,
     100000},
    // Not enough memory for the kernel and its padding (about 100 MB are needed).
    {"MemoryFailure", {"--length", "24772608", "--out", "{dir}/kernel.bin"}, 1,
     "memory failure: not enough memory to make the kernel; nothing written", {}, 48 * mib},
    // Lengths.
    {"LengthBelowTheProgram", {"--length", "100", "--out", "{dir}/kernel.bin"}, 1, "length 100 outside "},
    {"LengthAboveTheLargestKernel", {"--length", "0x017A0001", "--out", "{dir}/kernel.bin"}, 1,
     "length 0x017A0001 outside "},
    {"LengthWiderThan64Bits", {"--length", "18446744073709551616", "--out", "{dir}/kernel.bin"}, 1,
     "length 18446744073709551616 outside "},
    {"LengthWiderThan32Bits", {"--length", "0x100001000", "--out", "{dir}/kernel.bin"}, 1,
     "length 0x100001000 outside "},
    {"LengthNegative", {"--length", "-1", "--out", "{dir}/kernel.bin"}, 2,
     "--length takes a number of bytes (decimal or 0x hexadecimal), not '-1'"},
    {"LengthWithASign", {"--length", "+4096", "--out", "{dir}/kernel.bin"}, 2, "not '+4096'"},
    {"LengthNotANumber", {"--length", "abc", "--out", "{dir}/kernel.bin"}, 2, "not 'abc'"},
    {"LengthWithTrailingText", {"--length", "4096k", "--out", "{dir}/kernel.bin"}, 2, "not '4096k'"},
    {"LengthEmpty", {"--length", "", "--out", "{dir}/kernel.bin"}, 2, "--length needs a value"},
    // Usage.
    {"LengthMissing", {"--out", "{dir}/kernel.bin", "--length"}, 2, "--length needs a value"},
    {"OutMissing", {"--length", "4096"}, 2, "no --out FILE given"},
    {"OutWithoutValue", {"--out"}, 2, "--out needs a value"},
    {"ProgramWithoutValue", {"--out", "{dir}/kernel.bin", "--program"}, 2, "--program needs a value"},
    {"FillerUnknown", {"--filler", "zeros", "--out", "{dir}/kernel.bin"}, 2,
     "--filler takes kernel or initramfs, not 'zeros'"},
    {"FillerWithoutValue", {"--out", "{dir}/kernel.bin", "--filler"}, 2, "--filler needs a value"},
    {"UnknownOption", {"--lenght", "4096", "--out", "{dir}/kernel.bin"}, 2, "unknown option --lenght"},
};

void PrintTo(const refusal& c, std::ostream* out) { *out << c.name; }

class Refusal : public MakeDemoKernelRun, public testing::WithParamInterface<refusal> {};

TEST_P(Refusal, SaysWhyAndLeavesTheFolderAsItWas) {
    const refusal& c = GetParam();
    // Under ASan the inputs that once exhausted the memory are still refused, without
    // the limit; only the memory failure itself needs it.
    const bool memory_failure = std::string(c.name) == "MemoryFailure";
    if (memory_failure && !memory_limits_work) GTEST_SKIP() << "memory limits do not work under ASan";
    if (c.prepare) c.prepare(dir);
    const std::map<std::string, std::string> before = folder_state(dir);
    struct stat device_before {};
    ASSERT_EQ(stat("/dev/null", &device_before), 0);

    tool_run::options settings;
    if (memory_limits_work) settings.address_space_limit = c.address_space_limit;
    settings.file_size_limit = c.file_size_limit;
    const tool_run::result r = tool_run::run(command(c.arguments), settings);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(folder_state(dir), before) << "a refusal writes nothing, keeps the earlier output and leaves no temporary";
    struct stat device_after {};
    ASSERT_EQ(stat("/dev/null", &device_after), 0);
    EXPECT_TRUE(S_ISCHR(device_after.st_mode));
    EXPECT_EQ(device_after.st_ino, device_before.st_ino);
}

INSTANTIATE_TEST_SUITE_P(MakeDemoKernel, Refusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<refusal>& info) { return std::string(info.param.name); });

// ---- the largest kernel -------------------------------------------------------------------

// The largest kernel with the initramfs filler (which once ran out of compressed data
// from 17,911,808 bytes on), and a shorter one: the same padding up to the
// shorter's end, in the same header, and the earlier output replaced by a whole file.
TEST_F(MakeDemoKernelRun, InitramfsFillerMakesTheLargestKernelWithAShorterOneAsItsPrefix) {
    constexpr uint32_t largest = DEMO_KERNEL_MAX_LENGTH;
    constexpr uint32_t shorter = 1u << 20;
    for (const uint32_t length : {largest, shorter}) {
        const std::string name = length == largest ? "kernel.bin" : "shorter.bin";
        const tool_run::result r = tool_run::run(
            command({"--length", std::to_string(length), "--filler", "initramfs", "--out", "{dir}/" + name}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 2u) << "no temporary left beside the outputs";

    const std::string kernel = read_text(dir / "kernel.bin");
    const std::string prefix = read_text(dir / "shorter.bin");
    ASSERT_EQ(kernel.size(), largest);
    ASSERT_EQ(prefix.size(), shorter);
    const auto* bytes = reinterpret_cast<const uint8_t*>(kernel.data());
    EXPECT_EQ(demo_kernel::read_be32(bytes + DEMO_KERNEL_MAGIC_OFFSET), uint32_t(DEMO_KERNEL_MAGIC));
    EXPECT_EQ(demo_kernel::read_be32(bytes + DEMO_KERNEL_LENGTH_OFFSET), largest);
    EXPECT_EQ(demo_kernel::read_be32(bytes + DEMO_KERNEL_CHECKSUM_OFFSET), demo_kernel::checksum(bytes, largest));
    EXPECT_TRUE(kernel.compare(DEMO_KERNEL_HEADER_END, shorter - DEMO_KERNEL_HEADER_END, prefix,
                               DEMO_KERNEL_HEADER_END, shorter - DEMO_KERNEL_HEADER_END) == 0)
        << "the shorter kernel's bytes behind the header are the first ones of the longer";

    struct stat info {};
    ASSERT_EQ(stat((dir / "kernel.bin").c_str(), &info), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "an ordinary file, as the umask makes it";
}

// ---- signals during a run -----------------------------------------------------------------

class Signal : public MakeDemoKernelRun, public testing::WithParamInterface<int> {};

// The initramfs padding of the largest kernel takes seconds; the temporary file beside
// the output exists from the start, so a signal sent once it shows meets a run at work.
TEST_P(Signal, EndsTheRunAndLeavesNoTemporary) {
    const int number = GetParam();
    const std::map<std::string, std::string> before = folder_state(dir);
    tool_run::background child(
        command({"--length", std::to_string(DEMO_KERNEL_MAX_LENGTH), "--filler", "initramfs", "--out",
                 "{dir}/kernel.bin"}),
        dir.parent_path().string());
    ASSERT_TRUE(child.started());
    auto temporary_shows = [&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind("kernel.bin.part", 0) == 0) return true;
        return false;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!temporary_shows() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(temporary_shows()) << "the run made no temporary file";
    ASSERT_EQ(kill(child.pid(), number), 0);
    const tool_run::result r = child.wait();
    EXPECT_EQ(r.signal, number) << "status " << r.status << ": " << r.err;
    EXPECT_EQ(folder_state(dir), before) << "the earlier output kept, no temporary left";
}

INSTANTIATE_TEST_SUITE_P(MakeDemoKernel, Signal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
