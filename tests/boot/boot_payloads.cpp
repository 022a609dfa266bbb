/*
 * Wraps the liblzma test encoder, patches the size field of a stream header, and moves whole files
 * between disk and byte vectors, throwing when a file cannot be opened.
 */
#include "boot_payloads.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "lzma_test_support.h"

namespace boot_test {

bytes lzma_alone_compress(const bytes& data) { return lzma_test::liblzma_alone_payload(data, 1, 2, 2); }

void set_header_size(bytes& payload, uint64_t size) {
    // Lowest byte first: 100303 (0x187CF) begins CF 87 01. at() throws on a payload shorter than
    // the 13-byte header.
    for (size_t i = 0; i < 8; ++i) payload.at(header_size_offset + i) = uint8_t(size >> (8 * i));
}

bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace boot_test
