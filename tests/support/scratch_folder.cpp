#include "scratch_folder.h"

#include <stdlib.h>

namespace tool_run {

std::string temporary_base() {
    const char* base = std::getenv("TMPDIR");
    return base && *base == '/' ? base : "/tmp";
}

scratch_folder::scratch_folder(const std::string& stem) {
    std::string pattern = temporary_base() + "/" + stem + ".XXXXXX";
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

std::vector<std::string> command_line(const std::string& tool, const std::vector<std::string>& arguments,
                                      const std::string& placeholder, const std::string& value) {
    std::vector<std::string> all = {tool};
    for (std::string& argument : substituted(arguments, placeholder, value)) all.push_back(std::move(argument));
    return all;
}

}  // namespace tool_run
