// The payloads that the image build compresses decode with the loader's own decoder
// (the lzma/ sources built for the host) to the kernel's exact bytes, over the
// encoder settings the build accepts and kernels of different kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_build.h"
#include "lzma/lzma.h"
#include "lzma/lzma_platform.h"

using namespace selvane::image;

namespace {

// Round-trip test: each sample kernel is compressed under each settings row, then decoded through
// the loader's globals. The header read must come first, since it moves the cursor to the stream
// and leaves the properties and kernel_size behind. The globals point into vectors local to one
// pass, so they are set again each time.
struct kernel_kind {
    const char* name;
    bytes (*make)();
};

bytes structured() {
    bytes kernel(300000);
    uint32_t state = 1;
    for (size_t i = 0; i < kernel.size(); ++i) {
        state = state * 1664525 + 1013904223;
        // In each 128-byte block, 96 bytes repeat the block number's low eight bits and 32 are
        // noise: bytes 128 to 223 hold 1, 224 to 255 vary. The fixed seed keeps the kernel the
        // same on every run.
        kernel[i] = (i % 128 < 96) ? uint8_t(i >> 7) : uint8_t(state >> 24);
    }
    return kernel;
}
bytes one_byte() { return bytes{0x42}; }
bytes zeros() { return bytes(100000, 0); }

}  // namespace

TEST(PayloadDecode, OurDecoderGivesBackTheKernel) {
    const kernel_kind kinds[] = {{"structured", structured}, {"one byte", one_byte},
                                 {"zeros", zeros}};
    const lzma_settings settings[] = {
        {1, 2, 2, 8u << 20},  // the defaults
        {0, 0, 0, 1u << 16},
        {4, 0, 4, 1u << 20},
        {0, 4, 1, 4096},
    };
    for (const kernel_kind& kind : kinds) {
        const bytes kernel = kind.make();
        for (const lzma_settings& s : settings) {
            SCOPED_TRACE(std::string(kind.name) + " lc " + std::to_string(s.lc) + " lp " +
                         std::to_string(s.lp) + " pb " + std::to_string(s.pb));
            bytes payload;
            std::string error;
            ASSERT_TRUE(compress_kernel(kernel, s, payload, error)) << error;

            payload_cursor = payload.data();
            payload_remaining = uint32_t(payload.size());
            ASSERT_EQ(lzma_read_header(), lzma_header_accepted);
            EXPECT_EQ(kernel_size, kernel.size());
            // The 0xEE tail lies beyond the limit set below, so a write one byte too far shows up.
            bytes output(kernel.size() + 64, 0xEE);
            // Bytes to 32-bit cells.
            std::vector<uint32_t> workspace(size_t(workspace_size(s.lc, s.lp) / 4));
            lzma_host_output_base = output.data();
            lzma_host_output_limit = uint32_t(kernel.size());
            lzma_host_workspace = workspace.data();
            ASSERT_EQ(lzma_decode(), lzma_decode_success);
            EXPECT_TRUE(std::equal(kernel.begin(), kernel.end(), output.begin()));
            EXPECT_EQ(output[kernel.size()], 0xEE);
        }
    }
}
