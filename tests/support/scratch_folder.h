// A fresh folder for one test's files, and arguments that name files inside it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tool_run {

// A new, empty folder under $TMPDIR (or /tmp), named `stem` and a unique suffix;
// removed with everything in it when the object goes. path() is empty when it could
// not be made.
class scratch_folder {
public:
    explicit scratch_folder(const std::string& stem);
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// `arguments` with the first `placeholder` in each replaced by `value`.
std::vector<std::string> substituted(const std::vector<std::string>& arguments, const std::string& placeholder,
                                     const std::string& value);

}  // namespace tool_run
