// Deterministic test payloads for the host: kernel-sized byte streams made from the
// big-endian MIPS binaries that Debian's cross toolchain installs, so that the same
// bytes come out on every Debian 12 machine with those packages, and so that they
// compress the way a real MIPS kernel does. Used by the benchmarks, the demo kernel's
// padding and the full-size boot tests. Host only.
//
// Sources: every regular file (symbolic links skipped) below mips_binary_roots whose
// first bytes mark it as a 32-bit big-endian MIPS ELF file or an ar archive, in
// byte-wise sorted order of their full paths. Every function throws
// std::runtime_error, naming the cause, when the sources are missing or too short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Length of the kernel that the reference image carries, in bytes.
inline constexpr size_t reference_kernel_length = 15'507'297;

// The directories searched for MIPS binaries, in this order.
inline constexpr const char* mips_binary_roots[] = {
    "/usr/lib/gcc-cross/mips-linux-gnu/12",
    "/usr/mips-linux-gnu/lib",
};

// The source files, sorted by full path.
std::vector<std::string> mips_binary_files();

// "Kernel-like": the first `length` bytes of the concatenation of mips_binary_files().
// About 21 MB are available; a longer request throws.
std::vector<uint8_t> kernel_like_bytes(size_t length);

// "Initial-RAM-file-system-like": the kernel-like bytes interleaved, in 4 KiB blocks,
// with already compressed data (each source file compressed on its own into the .xz
// format by liblzma, preset 6, CRC32 check), as an initial RAM file system holds
// binaries next to compressed files. The share of compressed blocks is set so that
// reference_kernel_length bytes compress to about 4.9 MB with the reference
// properties (lc 1, lp 2, pb 2, 8 MiB dictionary), as the reference kernel does.
// A shorter length gives a prefix of a longer one, as with kernel_like_bytes; only
// as many files are compressed as the length needs. Every length up to 0x017A0000
// (the largest kernel) works: from about 17,900,000 bytes on, the compressed data
// of all files is used up and taken again from its start.
std::vector<uint8_t> initramfs_like_bytes(size_t length);

// "Toolchain mix": the first `length` bytes of the same source files in another order,
// each content once. First the ELF files (shared libraries and start files), then the
// ar archives except the C++ ones, then the C++ archives (file names beginning with
// "libstdc++" or "libsupc++"); each group in byte-wise sorted order of full paths. A
// file whose bytes equal those of a file taken before it is left out. At
// reference_kernel_length it compresses about 5.85:1 with the reference properties,
// between the two others. About 21 MB are available; a longer request throws.
std::vector<uint8_t> toolchain_mix_bytes(size_t length);

// Compresses `data` as the reference image's payload is compressed: liblzma's LZMA1
// encoder (preset 6 with lc 1, lp 2, pb 2 and an 8 MiB dictionary), no end marker,
// behind the 13-byte header (properties byte 0x6D, dictionary size, the exact 64-bit
// uncompressed size, all little-endian).
std::vector<uint8_t> reference_compress(const std::vector<uint8_t>& data);

// CRC-32 (the one of zlib and xz) of `data`, to tell at a glance whether two machines
// made the same payload.
uint32_t payload_crc32(const std::vector<uint8_t>& data);
