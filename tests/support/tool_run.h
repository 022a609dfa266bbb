// Runs a host tool as a user would, with an argument vector and no shell, so that paths
// holding spaces or quotes reach it as they stand. Used by the tests of selvane-image,
// make-demo-kernel and board-run.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tool_run {

struct options {
    std::vector<std::string> environment;  // NAME=VALUE added to (or replacing) ours
    std::vector<std::string> unset;        // names removed from the environment
    std::string directory;                 // working directory; empty: ours
    unsigned long long address_space_limit = 0;  // RLIMIT_AS of the child; 0: ours
    // RLIMIT_FSIZE of the child (bytes); 0: ours. A write past it raises SIGXFSZ,
    // which ends the child unless it ignores or handles it (then the write fails
    // with EFBIG, as a write to a full disk fails).
    unsigned long long file_size_limit = 0;
    std::string input;                     // written to the child's standard input
};

struct result {
    int status = -1;      // exit status; -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, or 0
    std::string out;      // standard output
    std::string err;      // standard error
    bool started = false; // false when the program could not be started
};

// Runs `arguments[0]` (a path, or a name looked up in PATH) with `arguments` and waits
// for it. Standard output and standard error are captured apart. The child starts with
// every signal at its default action and none blocked, as from an interactive shell,
// whatever the test process inherited or set (a test run in the background starts
// with SIGINT ignored, say).
result run(const std::vector<std::string>& arguments, const options& settings = {});

// A child running in the background, for tests that act on it while it runs (a signal
// during its work, say). Its output goes to files inside `scratch_directory`.
class background {
public:
    background(const std::vector<std::string>& arguments, const std::string& scratch_directory,
               const options& settings = {});
    ~background();  // kills and reaps a child still running
    background(const background&) = delete;
    background& operator=(const background&) = delete;

    pid_t pid() const { return child_; }
    bool started() const { return child_ > 0; }
    // Waits for the child's end; its output is read from the files.
    result wait();

private:
    pid_t child_ = -1;
    std::string out_path_, err_path_;
    bool reaped_ = false;
};

}  // namespace tool_run
