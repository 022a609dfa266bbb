// The outputs' checks and their writing, on what the tools' tests do not reach: one
// file by a hard link or by two relative spellings, a symbolic link as an output, a
// write that fails on a later output, and the undo when a later rename fails (its place
// taken by a folder after the check): every output as it was, no temporary left.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/output_files.h"
#include "scratch_folder.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace selvane::host;

namespace {

using cause = output_refusal::cause;

struct check_case {
    const char* name;
    void (*prepare)(const fs::path& dir);
    std::vector<output_name> outputs;  // "{dir}" in a path stands for the case's folder
    std::optional<cause> refused;
    std::string message;  // the whole refusal, "{dir}" as above
};

void one_file(const fs::path& dir) { tool_run::write_file(dir / "a", "a file"); }

const check_case check_cases[] = {
    {"two_new_files", nullptr, {{"--out", "{dir}/a"}, {"--elf", "{dir}/b"}}, std::nullopt, ""},
    {"one_file_by_a_hard_link",
     [](const fs::path& dir) {
         one_file(dir);
         fs::create_hard_link(dir / "a", dir / "b");
     },
     {{"--out", "{dir}/a"}, {"--elf", "{dir}/b"}}, cause::same_file,
     "--out {dir}/a and --elf {dir}/b name the same file: each output needs a file of its own"},
    {"the_first_and_the_third", nullptr,
     {{"the first", "{dir}/a"}, {"the second", "{dir}/b"}, {"the third", "{dir}/x/../a"}},
     cause::same_file,
     "the first {dir}/a and the third {dir}/x/../a name the same file: each output needs a file of its own"},
    {"a_link_to_a_file",
     [](const fs::path& dir) {
         one_file(dir);
         fs::create_symlink("a", dir / "link");
     },
     {{"", "{dir}/link"}}, cause::not_regular,
     "{dir}/link is a symbolic link, not a regular file: a new file is written beside it and renamed "
     "over it, which would replace it"},
    {"a_dangling_link", [](const fs::path& dir) { fs::create_symlink("none", dir / "link"); },
     {{"--out", "{dir}/link"}}, cause::not_regular,
     "--out {dir}/link is a symbolic link, not a regular file: a new file is written beside it and "
     "renamed over it, which would replace it"},
};

// `text` with every "{dir}" in it standing for `dir`.
std::string in(std::string text, const fs::path& dir) {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.string());
    return text;
}

TEST(CheckOutputs, SameFileAndKindOfEachOutput) {
    for (const check_case& c : check_cases) {
        const tool_run::scratch_folder folder("host-output-test");
        if (c.prepare) c.prepare(folder.path());
        std::vector<output_name> outputs;
        for (const output_name& o : c.outputs) outputs.push_back({o.label, in(o.path, folder.path())});
        const std::optional<output_refusal> refusal = check_outputs(outputs);
        ASSERT_EQ(refusal.has_value(), c.refused.has_value()) << c.name;
        if (!refusal) continue;
        EXPECT_EQ(refusal->why, *c.refused) << c.name;
        EXPECT_EQ(refusal->message, in(c.message, folder.path())) << c.name;
    }
}

// "x.bin" and "./x.bin", relative to the working folder, name one new file.
TEST(CheckOutputs, OneNewFileByTwoRelativeSpellings) {
    const tool_run::scratch_folder folder("host-output-test");
    const fs::path relative = fs::relative(folder.path() / "x.bin");
    ASSERT_FALSE(relative.empty());
    const auto refusal = check_outputs({{"--out", relative.string()}, {"--elf", "./" + relative.string()}});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->why, cause::same_file);
}

// Three outputs; each that existed holds "old <i>", each written "new <i>".
struct commit_case {
    const char* name;
    std::vector<bool> existed;
    int taken = -1;  // the output whose place a folder takes after the check, or none
};

const commit_case commit_cases[] = {
    {"all_new", {false, false, false}},
    {"all_replaced", {true, true, true}},
    {"second_of_two_fails_after_the_first_replaced", {true, false}, 1},
    {"second_of_two_fails_after_the_first_created", {false, false}, 1},
    {"last_fails_after_two_replaced", {true, true, false}, 2},
    {"last_fails_after_one_created_one_replaced", {false, true, false}, 2},
    {"middle_fails", {true, false, true}, 1},
    {"first_fails", {false, true, true}, 0},
};

std::string old_bytes(size_t i) { return "old " + std::to_string(i); }
std::string new_bytes(size_t i) { return "new " + std::to_string(i); }

bool no_temporary(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".part") != std::string::npos) return false;
    return true;
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

TEST(OutputFiles, AllInPlaceOrEachAsItWas) {
    for (const commit_case& c : commit_cases) {
        const tool_run::scratch_folder folder("host-output-test");
        const fs::path& dir = folder.path();
        std::vector<std::string> paths;
        for (size_t i = 0; i < c.existed.size(); ++i) {
            paths.push_back((dir / ("out" + std::to_string(i))).string());
            if (c.existed[i]) tool_run::write_file(paths[i], old_bytes(i));
        }
        output_files outputs(paths);
        std::string error;
        ASSERT_TRUE(outputs.create(error)) << c.name << ": " << error;
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string content = new_bytes(i);
            ASSERT_TRUE(outputs.write(i, std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()),
                                      error))
                << c.name << ": " << error;
        }
        if (c.taken >= 0) {
            fs::create_directory(paths[size_t(c.taken)]);
            tool_run::write_file(fs::path(paths[size_t(c.taken)]) / "inside", "a file in the folder");
        }

        const bool committed = outputs.commit(error);
        EXPECT_TRUE(no_temporary(dir)) << c.name;
        if (c.taken < 0) {
            EXPECT_TRUE(committed) << c.name << ": " << error;
            for (size_t i = 0; i < paths.size(); ++i) {
                EXPECT_EQ(tool_run::read_text(paths[i]), new_bytes(i)) << c.name << " " << i;
                struct stat status;
                ASSERT_EQ(stat(paths[i].c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 0777, new_file_mode()) << c.name << " " << i;
            }
            continue;
        }
        EXPECT_FALSE(committed) << c.name;
        EXPECT_EQ(error, "cannot write " + paths[size_t(c.taken)] + ": Is a directory") << c.name;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (int(i) == c.taken) {
                EXPECT_EQ(tool_run::folder_state(paths[i]).size(), 1u) << c.name << ": the folder kept";
            } else if (c.existed[i]) {
                EXPECT_EQ(tool_run::read_text(paths[i]), old_bytes(i)) << c.name << " " << i << ": its old bytes back";
            } else {
                EXPECT_FALSE(fs::exists(fs::symlink_status(paths[i]))) << c.name << " " << i << ": removed again";
            }
        }
    }
}

// A write that fails on the second output (past the file size limit, as on a full
// disk) removes the first's temporary too; the outputs stay as they were.
TEST(OutputFiles, FailedWriteOfALaterOutputLeavesNothing) {
    const tool_run::scratch_folder folder("host-output-test");
    const fs::path& dir = folder.path();
    tool_run::write_file(dir / "first", "old first");
    output_files outputs({(dir / "first").string(), (dir / "second").string()});
    std::string error;
    ASSERT_TRUE(outputs.create(error)) << error;
    const std::vector<uint8_t> small(10, 1), large(5000, 2);
    ASSERT_TRUE(outputs.write(0, small, error)) << error;

    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const rlimit limited = {1000, saved.rlim_max};
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = outputs.write(1, large, error);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(error, "cannot write " + (dir / "second").string() + ": File too large");
    EXPECT_EQ(tool_run::folder_state(dir), (std::map<std::string, std::string>{{"first", "old first"}}));
}

}  // namespace
