// The messages region of a real built image, byte for byte: between the code and the
// payload lie the texts the loader prints, each with its NUL, one behind the other,
// and nothing else (no read-only table, no padding); the payload follows at the first
// 4-byte boundary behind the last NUL.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boot_images.h"

namespace boot_test {
namespace {

// Every text the loader prints, as stored without its NUL, and the empty text whose
// NUL is lp_Print's end-of-text chunk. The region holds each exactly once, in the
// order the link gives them.
const std::vector<std::string> loader_texts = {
    "\n\nSelvane kernel loader for AR7XXX/AR9XXX\n",
    "Copyright (C) 2026 The Selvane developers\n",
    "Incorrect LZMA stream properties!\n",
    "Decompressing kernel... ",
    "failed, ",
    "data error!\n",
    "done!\n",
    "Starting kernel at %08x...\n\n",
    "\nSystem halted!\n",
    "fatal error in lp_Print!",
    "(null)",
    "",
};

TEST(MessagesRegion, HoldsTheLoadersTextsAloneThenThePayload) {
    const bytes& kernel = demo_kernel(100003);
    const loader_image& image = image_for_kernel("demo", kernel);
    const uint32_t messages_start = image.messages_start;
    const uint32_t messages_end = image.messages_end;
    ASSERT_LT(link_address, messages_start);
    ASSERT_LE(messages_start, messages_end);
    ASSERT_LE(messages_end, image.payload_start);

    // The summary counts the code up to the messages, and the messages alone.
    EXPECT_EQ(image.code_bytes, messages_start - link_address);
    EXPECT_EQ(image.message_bytes, messages_end - messages_start);

    // The region: a run of NUL-terminated texts, exactly the loader's.
    const std::string region(image.raw.begin() + (messages_start - link_address),
                             image.raw.begin() + (messages_end - link_address));
    ASSERT_FALSE(region.empty());
    EXPECT_EQ(region.back(), '\0') << "the region ends with a text's NUL";
    std::vector<std::string> texts;  // a piece without its NUL is kept as it stands
    for (size_t at = 0; at < region.size();) {
        const size_t nul = std::min(region.find('\0', at), region.size());
        texts.push_back(region.substr(at, nul - at));
        at = nul + 1;
    }
    std::vector<std::string> expected = loader_texts;
    std::sort(texts.begin(), texts.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
    size_t expected_bytes = 0;
    for (const std::string& text : loader_texts) expected_bytes += text.size() + 1;
    EXPECT_EQ(region.size(), expected_bytes);

    // The payload at the first 4-byte boundary behind the last NUL; the bytes up to it
    // are the link's zero fill, outside the region.
    EXPECT_EQ(image.payload_start, (messages_end + 3) & ~3u);
    for (uint32_t at = messages_end; at < image.payload_start; ++at)
        EXPECT_EQ(image.raw[at - link_address], 0) << "fill byte at 0x" << std::hex << at;
    // The payload's header lies there: the properties byte of lc 1, lp 2, pb 2 and the
    // kernel's length.
    EXPECT_EQ(image.raw.at(image.payload_start - link_address + header_properties_offset), 0x6D);
    EXPECT_EQ(image.kernel_size, kernel.size());
}

}  // namespace
}  // namespace boot_test
