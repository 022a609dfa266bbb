/*
 * Makes a uniquely named directory that is removed with its owning object, and fills placeholders
 * in argument lists.
 */
#include "scratch_folder.h"

#include <stdlib.h>

namespace tool_run {

scratch_folder::scratch_folder(const std::string& stem) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/" + stem + ".XXXXXX";
    // mkdtemp overwrites the X's in place, so pattern is the real name only on success; otherwise
    // path_ stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> substituted(const std::vector<std::string>& arguments, const std::string& placeholder,
                                     const std::string& value) {
    std::vector<std::string> out;
    for (std::string argument : arguments) {
        if (const size_t at = argument.find(placeholder); at != std::string::npos)
            argument.replace(at, placeholder.size(), value);
        out.push_back(std::move(argument));
    }
    return out;
}

}  // namespace tool_run
