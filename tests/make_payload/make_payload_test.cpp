// make-payload under bad arguments and outputs: each refusal has its exit status and a
// message naming the cause, and leaves the folder as it was (an existing output keeps
// its bytes, no temporary file is left); a signal while it works leaves nothing behind;
// a good run writes exactly what the payload library makes.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "payload_data.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder for one test, removed with everything in it.
struct scratch_folder {
    fs::path path;
    scratch_folder() {
        // mkdtemp overwrites the six X's in place, so the template has to be a writable string.
        // The name it picks is unique, which keeps two scratch folders in one test, or two runs at
        // once, apart.
        std::string pattern = (fs::temp_directory_path() / "make-payload-test.XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~scratch_folder() {
        // The error_code overload keeps remove_all from throwing out of a destructor, which would
        // end the whole test program. A cleanup that fails is passed over.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Unformatted and in binary mode, so white space and zero bytes survive. A file that can't be
// opened gives an empty string, the same as an empty file.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& path, const std::string& text) {
    // The stream is a temporary: it truncates any earlier file and is closed at the end of this
    // statement, so the bytes are in place before the tool starts.
    std::ofstream(path, std::ios::binary) << text;
}

// What a folder holds: each entry's name with its bytes ("<dir>" for a folder, "<other>" for the rest).
std::map<std::string, std::string> contents(const fs::path& folder) {
    // Sorted by name, so two snapshots compare equal whatever order the directory is listed in.
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The type is checked before reading because opening a FIFO with no writer would block the
        // test. A subfolder shows only as "<dir>"; what lies inside it is not compared.
        found[name] = entry.is_regular_file() ? read_text(entry.path())
                      : entry.is_directory()  ? "<dir>"
                                              : "<other>";
    }
    return found;
}

// "@" in an argument stands for the scratch folder.
std::vector<std::string> arguments_in(const fs::path& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> out = {MAKE_PAYLOAD};
    // Taken by value, so the replacement leaves the test case's own arguments as they were.
    for (std::string argument : arguments) {
        // Only the first "@" is replaced: "@/dir/../new" becomes the folder's path followed by
        // "/dir/../new". An argument without one, the empty string included, passes through
        // unchanged.
        if (const size_t at = argument.find('@'); at != std::string::npos) {
            argument.replace(at, 1, folder.string());
        }
        out.push_back(argument);
    }
    return out;
}

// Status 2 goes with a command line that is refused, status 1 with a valid one whose output or
// source data fails. The message is a plain pointer, so its text has to outlive the case.
struct refusal_case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* message;
};

// Makes a failing case print as its name instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const refusal_case& c) { return out << c.name; }

// 24772608 is 0x017A0000, so 0x017A0001 is the first length refused. The cases keep only this
// string's c_str(), which is why it lives at namespace scope.
const std::string length_refusal = "not a decimal or 0x number from 1 to 24772608";

class Refusal : public testing::TestWithParam<refusal_case> {};

// Every case runs in a folder that already holds "raw" (an earlier output), a folder
// "dir" and a FIFO "fifo"; afterwards the folder must hold exactly these, unchanged.
TEST_P(Refusal, ExitStatusMessageAndNothingWritten) {
    const refusal_case& c = GetParam();
    scratch_folder folder;
    write_text(folder.path / "raw", "an earlier payload");
    fs::create_directory(folder.path / "dir");
    ASSERT_EQ(mkfifo((folder.path / "fifo").c_str(), 0644), 0);
    // Taken after the whole setup, so "raw", "dir" and "fifo" are all part of what must stay.
    const auto before = contents(folder.path);

    const tool_run::result run = tool_run::run(arguments_in(folder.path, c.arguments));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, c.status);
    // A substring match: a case gives just the telling part, and the scratch path in front of "dir
    // exists" may vary.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(contents(folder.path), before);
}

// A few cases depend on fine points. same_new_file_by_two_paths names one file that does not exist
// yet under two spellings, so comparing the argument strings would miss it.
// second_output_folder_missing has a usable raw path, yet "raw" must keep its bytes when the other
// output fails. longer_than_the_binaries uses the largest accepted length, so it gets past the
// number check and ends with status 1.
INSTANTIATE_TEST_SUITE_P(
    MakePayload, Refusal,
    testing::Values(
        refusal_case{"no_arguments", {}, 2, "a kind and a raw file are needed"},
        refusal_case{"kind_alone", {"kernel-like"}, 2, "a kind and a raw file are needed"},
        refusal_case{"unknown_kind", {"initramfs-like", "@/raw"}, 2, "unknown kind initramfs-like"},
        refusal_case{"unknown_option", {"kernel-like", "@/raw", "--lenght", "10"}, 2,
                     "unknown option --lenght"},
        refusal_case{"too_many_files", {"kernel-like", "@/raw", "@/a", "@/b"}, 2,
                     "too many arguments"},
        refusal_case{"empty_file_name", {"kernel-like", ""}, 2, "an empty file name"},
        refusal_case{"length_without_value", {"kernel-like", "@/raw", "--length"}, 2,
                     "--length needs a number"},
        refusal_case{"length_zero", {"kernel-like", "@/raw", "--length", "0"}, 2, length_refusal.c_str()},
        refusal_case{"length_negative", {"kernel-like", "@/raw", "--length", "-1"}, 2,
                     length_refusal.c_str()},
        refusal_case{"length_text", {"kernel-like", "@/raw", "--length", "12k"}, 2, length_refusal.c_str()},
        refusal_case{"length_over_kernel_limit", {"kernel-like", "@/raw", "--length", "0x017A0001"}, 2,
                     length_refusal.c_str()},
        refusal_case{"length_over_64_bits", {"kernel-like", "@/raw", "--length", "99999999999999999999"},
                     2, length_refusal.c_str()},
        refusal_case{"same_file_twice", {"kernel-like", "@/raw", "@/raw", "--length", "10"}, 2,
                     "the raw and the compressed file are the same"},
        refusal_case{"same_new_file_by_two_paths", {"kernel-like", "@/new", "@/dir/../new"}, 2,
                     "the raw and the compressed file are the same"},
        refusal_case{"output_is_a_directory", {"kernel-like", "@/dir", "--length", "10"}, 1,
                     "dir exists and is not a regular file"},
        refusal_case{"output_is_a_fifo", {"kernel-like", "@/raw", "@/fifo", "--length", "10"}, 1,
                     "fifo exists and is not a regular file"},
        refusal_case{"output_folder_missing", {"kernel-like", "@/none/raw", "--length", "10"}, 1,
                     "cannot write"},
        refusal_case{"second_output_folder_missing",
                     {"kernel-like", "@/raw", "@/none/packed", "--length", "10"}, 1, "cannot write"},
        refusal_case{"longer_than_the_binaries", {"toolchain-mix", "@/raw", "--length", "0x017A0000"}, 1,
                     "the MIPS binaries hold only"}),
    [](const testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.name); });

// SIGTERM while the payload is being compressed: the run ends and leaves nothing.
TEST(MakePayloadSignal, TermDuringWorkLeavesNothing) {
    // The second folder is handed to the runner, so whatever is put there stays out of the
    // comparison.
    scratch_folder folder, output_folder;
    write_text(folder.path / "raw", "an earlier payload");
    const auto before = contents(folder.path);
    tool_run::background child(arguments_in(folder.path, {"toolchain-mix", "@/raw", "@/packed"}),
                               output_folder.path.string());
    ASSERT_TRUE(child.started());
    // The signal has to land while the tool is working. If the run were already over, the signal
    // check below would fail, not pass unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(child.pid(), SIGTERM);
    const tool_run::result run = child.wait();
    // The run must die of the signal itself. A tool that caught SIGTERM, tidied up and then exited
    // with a status would fail here.
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(contents(folder.path), before);
}

struct kind_case {
    const char* kind;
    std::vector<uint8_t> (*bytes)(size_t);
};

std::ostream& operator<<(std::ostream& out, const kind_case& c) { return out << c.kind; }

class GoodRun : public testing::TestWithParam<kind_case> {};

// A good run replaces the earlier output with the library's bytes and their reference
// compression, prints both CRC-32s, and leaves no other file.
TEST_P(GoodRun, WritesTheLibrarysBytesAndTheirCompression) {
    const kind_case& c = GetParam();
    // Has to agree with the "70000" in the arguments and in the expected output line.
    constexpr size_t length = 70'000;
    scratch_folder folder;
    write_text(folder.path / "raw", "an earlier payload");
    const tool_run::result run =
        tool_run::run(arguments_in(folder.path, {c.kind, "@/raw", "@/packed", "--length", "70000"}));
    ASSERT_EQ(run.status, 0) << run.err;

    const std::vector<uint8_t> expected = c.bytes(length);
    const std::vector<uint8_t> packed = reference_compress(expected);
    const auto found = contents(folder.path);
    // Exactly "raw" and "packed": a temporary file left behind would make it three.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.at("raw"), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(found.at("packed"), std::string(packed.begin(), packed.end()));
    // Eight hex digits and the terminating zero; %08x keeps leading zeros.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", payload_crc32(expected));
    EXPECT_NE(run.out.find(std::string("70000 bytes, CRC-32 ") + crc), std::string::npos) << run.out;
    // The mode must be 0644 exactly. A replacement that kept the 0600 mkstemp gives its files
    // would fail.
    EXPECT_EQ(fs::status(folder.path / "raw").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

// The kind "reference-like" is paired with initramfs_like_bytes; "initramfs-like" is not a kind
// the tool accepts, as the refusal cases check.
INSTANTIATE_TEST_SUITE_P(MakePayload, GoodRun,
                         testing::Values(kind_case{"kernel-like", kernel_like_bytes},
                                         kind_case{"reference-like", initramfs_like_bytes},
                                         kind_case{"toolchain-mix", toolchain_mix_bytes}),
                         [](const testing::TestParamInfo<kind_case>& info) {
                             std::string name = info.param.kind;
                             // Test names may hold only letters, digits and underscores, so
                             // "kernel-like" becomes "kernel_like".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
