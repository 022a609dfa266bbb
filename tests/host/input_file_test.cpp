// The bounded reader on what the tools' tests do not give it: regular files and
// streams (a FIFO fed by a thread) of every length around the limit, streams longer
// than the first piece it reads, a read error, and the message of each cause.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "host/input_file.h"
#include "scratch_folder.h"
#include "test_files.h"
#include "tool_run.h"

namespace fs = std::filesystem;
using namespace selvane::host;

namespace {

using status = input_file::status;

bytes pattern(size_t length) {
    bytes content(length);
    for (size_t i = 0; i < length; ++i) content[i] = uint8_t(i * 7 + (i >> 9));
    return content;
}

struct length_case {
    uint64_t length;
    uint64_t limit;
};

// Lengths around the limit, and around the reader's first piece of a stream (1 MiB).
const length_case length_cases[] = {
    {0, 0}, {1, 0}, {0, 1000}, {999, 1000}, {1000, 1000}, {1001, 1000},
    {(1u << 20) - 1, 4u << 20}, {1u << 20, 4u << 20}, {(3u << 20) + 5, 4u << 20},
    {4u << 20, 4u << 20}, {(4u << 20) + 1, 4u << 20}, {(4u << 20) + 1, (2u << 20) + 3},
};

void expect_bounded(const input_file& input, const bytes& content, uint64_t limit, bool stream,
                    const std::string& what) {
    if (content.size() <= limit) {
        ASSERT_EQ(input.result, status::read) << what;
        EXPECT_TRUE(input.content == content) << what;
        return;
    }
    EXPECT_EQ(input.result, status::too_large) << what;
    EXPECT_TRUE(input.content.empty()) << what;
    // A regular file is refused by its length; a stream has none to tell.
    if (stream) EXPECT_FALSE(input.size) << what;
    else EXPECT_EQ(input.size, content.size()) << what;
}

TEST(InputFile, RegularFilesUpToTheLimit) {
    const tool_run::scratch_folder folder("host-input-test");
    for (const length_case& c : length_cases) {
        const bytes content = pattern(c.length);
        tool_run::write_file(folder.path() / "input", content);
        expect_bounded(read_input((folder.path() / "input").string(), c.limit), content, c.limit, false,
                       "file of " + std::to_string(c.length) + ", limit " + std::to_string(c.limit));
    }
}

// A FIFO is read as it comes: up to the limit and one byte, then refused. The writer
// stops when the reader has closed its end.
TEST(InputFile, StreamsUpToTheLimitAndOneByte) {
    const tool_run::scratch_folder folder("host-input-test");
    const fs::path fifo = folder.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const length_case& c : length_cases) {
        const bytes content = pattern(c.length);
        std::thread writer([&] {
            tool_run::feed(open(fifo.c_str(), O_WRONLY),
                           std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
        });
        const input_file input = read_input(fifo.string(), c.limit);
        writer.join();
        expect_bounded(input, content, c.limit, true,
                       "stream of " + std::to_string(c.length) + ", limit " + std::to_string(c.limit));
    }
}

TEST(InputFile, EndlessDeviceIsRefusedAfterTheLimit) {
    const input_file input = read_input("/dev/zero", 5000);
    EXPECT_EQ(input.result, status::too_large);
    EXPECT_FALSE(input.size);
}

struct failure_case {
    const char* name;
    std::string path;     // "{dir}" stands for a scratch folder
    status result;
    std::string message;  // what input_failure says, "{dir}" as above
};

TEST(InputFile, EachCauseAndItsMessage) {
    const tool_run::scratch_folder folder("host-input-test");
    const std::string dir = folder.path().string();
    tool_run::sparse_file(folder.path() / "huge", 5ull << 30);
    const failure_case cases[] = {
        {"missing", "{dir}/none", status::cannot_open,
         "cannot open the input {dir}/none: No such file or directory"},
        {"folder", "{dir}", status::directory, "the input {dir} is a folder, not a file"},
        {"file too large", "{dir}/huge", status::too_large,
         "the input {dir}/huge holds 5368709120 bytes, more than 4096 bytes"},
        {"stream too large", "/dev/zero", status::too_large, "the input /dev/zero holds more than 4096 bytes"},
        // A regular file whose read fails: memory at address 0 is mapped in no process.
        {"read error", "/proc/self/mem", status::read_error,
         "cannot read the input /proc/self/mem: Input/output error"},
    };
    for (const failure_case& c : cases) {
        const std::string path = tool_run::substituted({c.path}, "{dir}", dir)[0];
        const input_file input = read_input(path, 4096);
        EXPECT_EQ(input.result, c.result) << c.name;
        EXPECT_TRUE(input.content.empty()) << c.name;
        EXPECT_EQ(input_failure(input, "the input " + path, "4096 bytes"),
                  tool_run::substituted({c.message}, "{dir}", dir)[0])
            << c.name;
    }
}

}  // namespace
