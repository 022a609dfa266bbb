// Stand-in decoder: reads the header; "decodes" nothing (see boot/stub/README).
#include "lzma/lzma.h"
// The header read takes 13 bytes through the shared cursor and count; lzma_decode then reports a
// data error whatever the payload holds.
const uint8_t* payload_cursor;
uint32_t payload_remaining;
uint32_t kernel_size;
uint32_t payload_read_byte() {
    // Past the end, reads yield zero and leave the cursor in place.
    if (payload_remaining == 0) return 0;
    --payload_remaining;
    return *payload_cursor++;
}
lzma_header_result lzma_read_header() {
    uint32_t properties = payload_read_byte();
    for (int i = 0; i < 4; ++i) payload_read_byte();
    uint32_t size = 0;
    // Little-endian: bytes 00 00 10 00 give 0x00100000.
    for (int i = 0; i < 4; ++i) size |= payload_read_byte() << (8 * i);
    for (int i = 0; i < 4; ++i) payload_read_byte();
    kernel_size = size;
    return properties >= 225 ? lzma_header_bad_properties : lzma_header_accepted;
}
lzma_decode_result lzma_decode() { return lzma_decode_data_error; }
