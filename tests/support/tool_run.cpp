/*
 * Starts a program by fork and exec, with its output going to temporary files, and reports how it
 * ended. run does everything in one call, while background splits it between constructor, wait and
 * destructor; both go through scratch_file, start, feed and reap in that order. Exit code 127
 * carries a failed chdir or exec from the child back to reap. The output files are read only after
 * the child is reaped, and unlinked at the end.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tool_run {
namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child's side after fork: only async-signal-safe calls and exec.
[[noreturn]] void exec_child(const std::vector<std::string>& arguments, const options& settings,
                             int input_fd, int out_fd, int err_fd) {
    // With -1 the child keeps the standard input it inherited.
    if (input_fd >= 0) dup2(input_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (!settings.directory.empty() && chdir(settings.directory.c_str()) != 0) _exit(127);
    // Set after fork, so the limits bind the child and not the test process.
    if (settings.address_space_limit != 0) {
        const rlimit limit = {settings.address_space_limit, settings.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (settings.file_size_limit != 0) {
        const rlimit limit = {settings.file_size_limit, settings.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Exec keeps ignored signals ignored, so each is reset here, including the SIGPIPE that feed
    // ignores in the parent. SIGKILL and SIGSTOP cannot be changed, and those calls just fail.
    for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Removal comes first, so a name in both lists ends up with the value from environment.
    for (const std::string& name : settings.unset) unsetenv(name.c_str());
    for (const std::string& entry : settings.environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

pid_t start(const std::vector<std::string>& arguments, const options& settings, int out_fd, int err_fd,
            int& input_writer) {
    input_writer = -1;
    int input_pipe[2] = {-1, -1};
    if (!settings.input.empty() && pipe(input_pipe) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        // The child's own copy of the write end must go, or it would never see the end of its
        // input.
        if (input_pipe[1] >= 0) close(input_pipe[1]);
        exec_child(arguments, settings, input_pipe[0], out_fd, err_fd);
    }
    // Once the parent drops the read end, writing to a child that has gone fails instead of
    // blocking.
    if (input_pipe[0] >= 0) close(input_pipe[0]);
    input_writer = input_pipe[1];
    return child;
}

void feed(int fd, const std::string& input) {
    if (fd < 0) return;
    // A child that does not read its input must not stop the test.
    signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < input.size()) {
        // A write may take only part of the data: if 4096 of 10000 bytes go, the next pass offers
        // the remaining 5904.
        const ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    // Closing the pipe is what tells the child its input is complete.
    close(fd);
}

void reap(pid_t child, result& outcome) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal handled by the test process can interrupt the wait, which is then repeated;
        // other errors leave outcome at its defaults.
        if (errno != EINTR) return;
    }
    if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
        // A program that itself exits with 127 also counts as not started.
        outcome.started = outcome.status != 127;
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        outcome.started = true;
    }
}

// Creates the file and returns its name, or an empty string on failure; the caller must unlink it.
std::string scratch_file(const std::string& directory, const char* stem) {
    std::string pattern = directory + "/." + stem + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return {};
    close(fd);
    return pattern;
}

}  // namespace

result run(const std::vector<std::string>& arguments, const options& settings) {
    result outcome;
    const char* base = std::getenv("TMPDIR");
    const std::string directory = base && *base == '/' ? base : "/tmp";
    const std::string out_path = scratch_file(directory, "tool-run-out");
    const std::string err_path = scratch_file(directory, "tool-run-err");
    // Files, unlike pipes, let the child write output without waiting for a reader while the
    // parent is still in feed or reap.
    const int out_fd = out_path.empty() ? -1 : open(out_path.c_str(), O_WRONLY | O_TRUNC);
    const int err_fd = err_path.empty() ? -1 : open(err_path.c_str(), O_WRONLY | O_TRUNC);
    if (out_fd >= 0 && err_fd >= 0) {
        int input_writer;
        const pid_t child = start(arguments, settings, out_fd, err_fd, input_writer);
        close(out_fd);
        close(err_fd);
        if (child > 0) {
            feed(input_writer, settings.input);
            reap(child, outcome);
            outcome.out = read_all(out_path);
            outcome.err = read_all(err_path);
        }
    } else {
        if (out_fd >= 0) close(out_fd);
        if (err_fd >= 0) close(err_fd);
    }
    if (!out_path.empty()) unlink(out_path.c_str());
    if (!err_path.empty()) unlink(err_path.c_str());
    return outcome;
}

background::background(const std::vector<std::string>& arguments, const std::string& scratch_directory,
                       const options& settings)
    : out_path_(scratch_file(scratch_directory, "tool-run-out")),
      err_path_(scratch_file(scratch_directory, "tool-run-err")) {
    const int out_fd = out_path_.empty() ? -1 : open(out_path_.c_str(), O_WRONLY | O_TRUNC);
    const int err_fd = err_path_.empty() ? -1 : open(err_path_.c_str(), O_WRONLY | O_TRUNC);
    if (out_fd >= 0 && err_fd >= 0) {
        int input_writer;
        child_ = start(arguments, settings, out_fd, err_fd, input_writer);
        // The constructor returns only when the input has been written or writing has failed, so
        // input larger than the pipe holds waits for the child to read.
        feed(input_writer, settings.input);
    }
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
}

background::~background() {
    // After reaping, the system may give the pid to another process, so it must not be signalled
    // again.
    if (child_ > 0 && !reaped_) {
        kill(child_, SIGKILL);
        result ignored;
        reap(child_, ignored);
    }
    if (!out_path_.empty()) unlink(out_path_.c_str());
    if (!err_path_.empty()) unlink(err_path_.c_str());
}

result background::wait() {
    result outcome;
    // A second call returns a default result, with status -1 and no output.
    if (child_ <= 0 || reaped_) return outcome;
    reap(child_, outcome);
    reaped_ = true;
    outcome.out = read_all(out_path_);
    outcome.err = read_all(err_path_);
    return outcome;
}

}  // namespace tool_run
