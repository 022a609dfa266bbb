/*
 * Reads and writes test files byte for byte, and turns a folder into a map that can be compared
 * with a later one. Both sparse_file and the vector form of write_file go through the string_view
 * form, and folder_state relies on read_text for short files.
 */
#include "test_files.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace tool_run {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool read_file(const fs::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Earlier contents of out are replaced; when opening fails, out is left as it was.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void write_file(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
}

void write_file(const fs::path& path, const std::vector<uint8_t>& content) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

void sparse_file(const fs::path& path, uint64_t size) {
    // resize_file needs an existing file, so an empty one is created first.
    write_file(path, std::string_view());
    fs::resize_file(path, size);
}

std::map<std::string, std::string> folder_state(const fs::path& folder) {
    constexpr uintmax_t shown_whole = 1u << 20;
    std::map<std::string, std::string> state;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string& what = state[entry.path().filename().string()];
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) what = "(symbolic link)";
        else if (fs::is_directory(status)) what = "(folder)";
        else if (!fs::is_regular_file(status)) what = "(not a regular file)";
        else if (entry.file_size() > shown_whole) what = "(" + std::to_string(entry.file_size()) + " bytes)";
        else what = read_text(entry.path());
    }
    return state;
}

}  // namespace tool_run
