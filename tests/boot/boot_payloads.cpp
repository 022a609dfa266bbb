/*
 * Compresses data into a .lzma payload with liblzma, rewrites the size field in a payload's
 * header, and reads and writes whole files, throwing on failure.
 */
#include "boot_payloads.h"

#include <lzma.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace boot_test {

bytes lzma_alone_compress(const bytes& data) {
    lzma_options_lzma options;
    // The preset fills every option and returns true on failure, so it has to precede the
    // overrides below.
    if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma preset");
    options.lc = 1;
    options.lp = 2;
    options.pb = 2;
    options.dict_size = 8u << 20;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK) throw std::runtime_error("lzma_alone_encoder");
    // One lzma_code call must finish the stream, so the buffer leaves room for data that does not
    // shrink: 1000 bytes of input get 5596.
    bytes out(data.size() + data.size() / 2 + 4096);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    const size_t length = out.size() - stream.avail_out;
    // The encoder's memory is released before the result is tested, so the throw does not leak it.
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
    out.resize(length);
    return out;
}

void set_header_size(bytes& payload, uint64_t size) {
    // Least significant byte first: 0x1234 becomes 34 12 and six zero bytes.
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
