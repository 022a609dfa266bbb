// Deterministic kernel-sized payloads from the cross toolchain's MIPS binaries.
#include "payload_data.h"

#include <lzma.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Block size of the interleaving in initramfs_like_bytes: one page, as files sit
// in an archive of pages.
constexpr size_t interleave_block = 4096;

// Share of compressed blocks in initramfs_like_bytes, as a fraction. Tuned once so
// that reference_kernel_length bytes compress to about 4.9 MB with the reference
// properties; make-payload prints the size reached.
constexpr size_t compressed_share_numerator = 103;
constexpr size_t compressed_share_denominator = 500;

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("payload data: cannot read " + path);
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A 32-bit big-endian ELF file for machine 8 (MIPS), or an ar archive.
bool is_mips_binary(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t head[20] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const auto got = static_cast<size_t>(in.gcount());
  static constexpr uint8_t ar_magic[8] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
  if (got >= 8 && std::equal(ar_magic, ar_magic + 8, head)) {
    return true;
  }
  return got == sizeof head && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' &&
         head[3] == 'F' && head[4] == 1 /* 32-bit */ && head[5] == 2 /* big-endian */ &&
         head[18] == 0 && head[19] == 8 /* e_machine MIPS */;
}

std::vector<uint8_t> xz_compress(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
  size_t out_pos = 0;
  const lzma_ret ret = lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, data.data(),
                                               data.size(), out.data(), &out_pos, out.size());
  if (ret == LZMA_MEM_ERROR) {
    throw std::bad_alloc();  // a memory failure, told apart from a bad file by the tools
  }
  if (ret != LZMA_OK) {
    throw std::runtime_error("payload data: liblzma xz encoder failed");
  }
  out.resize(out_pos);
  return out;
}

// The .xz forms of the source files, concatenated in the files' order, at least
// `needed` bytes of them (all files when they hold fewer). The files are compressed
// in parallel batches; the result does not depend on the thread count.
std::vector<uint8_t> compressed_stream(size_t needed) {
  const std::vector<std::string> files = mips_binary_files();
  const size_t workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<uint8_t> out;
  for (size_t first = 0; first < files.size() && out.size() < needed; first += workers) {
    const size_t count = std::min(workers, files.size() - first);
    std::vector<std::vector<uint8_t>> parts(count);
    std::vector<std::exception_ptr> failures(count);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        try {
          parts[i] = xz_compress(read_file(files[first + i]));
        } catch (...) {
          failures[i] = std::current_exception();
        }
      });
    }
    for (auto& t : threads) {
      t.join();
    }
    for (size_t i = 0; i < count; ++i) {
      if (failures[i]) {
        std::rethrow_exception(failures[i]);
      }
      out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> mips_binary_files() {
  std::vector<std::string> files;
  for (const char* root : mips_binary_roots) {
    std::error_code error;
    if (!fs::is_directory(root, error)) {
      throw std::runtime_error(std::string("payload data: no directory ") + root +
                               " (Debian packages g++-mips-linux-gnu and its libraries)");
    }
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
      if (it->is_regular_file() && !it->is_symlink() && is_mips_binary(it->path())) {
        files.push_back(it->path().string());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> kernel_like_bytes(size_t length) {
  std::vector<uint8_t> out;
  out.reserve(length);
  for (const std::string& file : mips_binary_files()) {
    if (out.size() >= length) {
      break;
    }
    const std::vector<uint8_t> bytes = read_file(file);
    const size_t take = std::min(bytes.size(), length - out.size());
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
  }
  if (out.size() < length) {
    throw std::runtime_error("payload data: the MIPS binaries hold only " +
                             std::to_string(out.size()) + " bytes, " +
                             std::to_string(length) + " asked for");
  }
  return out;
}

std::vector<uint8_t> initramfs_like_bytes(size_t length) {
  // Whole-block counts of each kind; the raw part is taken from the kernel-like
  // stream, the compressed part from the .xz forms, each in its own order.
  const size_t blocks = (length + interleave_block - 1) / interleave_block;
  const size_t compressed_blocks =
      blocks * compressed_share_numerator / compressed_share_denominator;
  // The .xz forms of all files hold about 3.7 MB (3,688,420 bytes on Debian 12),
  // enough for lengths up to 17,911,808 bytes; a longer length takes them again from
  // their start. Between a compressed byte and its repeat lie all the other compressed
  // bytes and about 3.9 times as many raw ones (more than 17 MB), out of reach of the
  // reference properties' 8 MiB dictionary, so the repeat compresses as new compressed
  // data does (24,772,608 bytes: 7,901,304 compressed, 3.14:1; 15,507,297: 3.17:1).
  // Shorter lengths take no repeat and keep their bytes.
  const std::vector<uint8_t> compressed = compressed_stream(compressed_blocks * interleave_block);
  const std::vector<uint8_t> raw =
      kernel_like_bytes(std::min<size_t>((blocks - compressed_blocks) * interleave_block,
                                         length));
  if (compressed_blocks > 0 && compressed.empty()) {
    throw std::runtime_error("payload data: no compressed data for " + std::to_string(length) +
                             " bytes");
  }
  std::vector<uint8_t> out;
  out.reserve(length);
  size_t raw_at = 0;
  size_t compressed_at = 0;
  for (size_t i = 0; out.size() < length; ++i) {
    // Block i is compressed when the running share crosses an integer: an even spread.
    const bool take_compressed =
        (i + 1) * compressed_share_numerator / compressed_share_denominator >
        i * compressed_share_numerator / compressed_share_denominator;
    const std::vector<uint8_t>& from = take_compressed ? compressed : raw;
    size_t& at = take_compressed ? compressed_at : raw_at;
    // The raw stream holds every raw block in full; only the compressed one wraps.
    for (size_t left = std::min(interleave_block, length - out.size()); left > 0;) {
      const size_t take = std::min(left, from.size() - at);
      out.insert(out.end(), from.begin() + static_cast<ptrdiff_t>(at),
                 from.begin() + static_cast<ptrdiff_t>(at + take));
      left -= take;
      at = at + take == from.size() ? 0 : at + take;
    }
  }
  return out;
}

std::vector<uint8_t> reference_compress(const std::vector<uint8_t>& data) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) {
    throw std::runtime_error("payload data: liblzma preset unavailable");
  }
  options.lc = 1;
  options.lp = 2;
  options.pb = 2;
  options.dict_size = 8u << 20;
  options.ext_flags = 0;  // no end marker: the exact size is in the header
  lzma_set_ext_size(options, data.size());
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options},
                                 {LZMA_VLI_UNKNOWN, nullptr}};

  constexpr size_t header_length = 13;
  std::vector<uint8_t> out(header_length + data.size() + data.size() / 2 + 65536);
  size_t out_pos = header_length;
  const lzma_ret ret = lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(),
                                              out.data(), &out_pos, out.size());
  if (ret != LZMA_OK) {
    throw std::runtime_error("payload data: liblzma LZMA1 encoder failed");
  }
  out.resize(out_pos);

  out[0] = static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
  for (int i = 0; i < 4; ++i) {
    out[1 + i] = static_cast<uint8_t>(options.dict_size >> (8 * i));
  }
  const uint64_t size = data.size();
  for (int i = 0; i < 8; ++i) {
    out[5 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  return out;
}

uint32_t payload_crc32(const std::vector<uint8_t>& data) {
  return lzma_crc32(data.data(), data.size(), 0);
}

namespace {

bool is_ar_archive(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, sizeof head);
  return in.gcount() == sizeof head && std::equal(head, head + sizeof head, "!<arch>\n");
}

// The C++ runtime's archives (libstdc++.a, libstdc++fs.a, libsupc++.a): taken last by
// toolchain_mix_bytes, since they are the sources' most repetitive bytes, and a cut at
// the reference length keeps only the start of them.
bool is_cxx_archive(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.starts_with("libstdc++") || name.starts_with("libsupc++");
}

}  // namespace

std::vector<uint8_t> toolchain_mix_bytes(size_t length) {
  std::vector<std::string> elf_files, archives, cxx_archives;
  for (const std::string& file : mips_binary_files()) {
    if (!is_ar_archive(file)) {
      elf_files.push_back(file);
    } else if (is_cxx_archive(file)) {
      cxx_archives.push_back(file);
    } else {
      archives.push_back(file);
    }
  }
  std::vector<std::string> order = elf_files;
  order.insert(order.end(), archives.begin(), archives.end());
  order.insert(order.end(), cxx_archives.begin(), cxx_archives.end());

  std::vector<uint8_t> out;
  out.reserve(length);
  std::vector<std::vector<uint8_t>> taken;  // every content taken so far, to skip repeats
  for (const std::string& file : order) {
    if (out.size() >= length) {
      break;
    }
    std::vector<uint8_t> bytes = read_file(file);
    if (std::find(taken.begin(), taken.end(), bytes) != taken.end()) {
      continue;
    }
    const size_t take = std::min(bytes.size(), length - out.size());
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
    taken.push_back(std::move(bytes));
  }
  if (out.size() < length) {
    throw std::runtime_error("payload data: the MIPS binaries hold only " +
                             std::to_string(out.size()) + " bytes without repeats, " +
                             std::to_string(length) + " asked for");
  }
  return out;
}
