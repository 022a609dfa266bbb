// Checking and writing a tool's outputs; contracts in output_files.h.
#include "host/output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/run_cleanup.h"

namespace fs = std::filesystem;

namespace selvane::host {

namespace {

// Expects a mode from lstat, since stat would follow a symbolic link and never show one. Regular
// files are left out by the caller.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device node";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "a file of another kind";
}

std::string named(const output_name& output) {
    return output.label.empty() ? output.path : output.label + " " + output.path;
}

// Absolute first: weakly_canonical leaves a relative path that names no existing file
// as it stands ("x.bin" against "./x.bin").
fs::path canonical_path(const std::string& path) {
    std::error_code ignored;
    return fs::weakly_canonical(fs::absolute(path, ignored), ignored);
}

// The canonical names settle paths that do not exist yet; device and inode settle hard links,
// whose names differ. An empty canonical path means that it could not be formed, so two such
// failures do not count as a match.
bool same_file(const std::string& a, const std::string& b) {
    const fs::path canonical_a = canonical_path(a);
    if (!canonical_a.empty() && canonical_a == canonical_path(b)) return true;
    struct stat status_a, status_b;
    return stat(a.c_str(), &status_a) == 0 && stat(b.c_str(), &status_b) == 0 &&
           status_a.st_dev == status_b.st_dev && status_a.st_ino == status_b.st_ino;
}

// The umask can be read only by setting it, so it is put back at once; it belongs to the whole
// process and is 0 between the two calls. A mask of 022 gives 0644.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::optional<output_refusal> check_outputs(const std::vector<output_name>& outputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            if (same_file(outputs[i].path, outputs[j].path))
                return output_refusal{output_refusal::cause::same_file,
                                      named(outputs[i]) + " and " + named(outputs[j]) +
                                          " name the same file: each output needs a file of its own"};
        }
    }
    for (const output_name& output : outputs) {
        struct stat status;
        // A path that lstat cannot find passes: it is a new output, or its folder is missing,
        // which create reports.
        if (lstat(output.path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            return output_refusal{output_refusal::cause::not_regular,
                                  named(output) + " is " + kind_of(status.st_mode) +
                                      ", not a regular file: a new file is written beside it and "
                                      "renamed over it, which would replace it"};
    }
    return std::nullopt;
}

// Keeps the order of `paths`: the index given to write and the order of the renames in commit both
// rest on it.
output_files::output_files(std::vector<std::string> paths) {
    for (std::string& path : paths) files_.push_back({std::move(path), {}});
}

output_files::~output_files() { discard(); }

// Can be called at any stage and more than once, as it resets each descriptor and slot it has
// dealt with. A slot below 0 means that no temporary is left under that name. The file is unlinked
// before its slot is given up, so the registry covers the name for as long as it exists.
void output_files::discard() {
    const cleanup::signals_blocked blocked;
    for (pending& file : files_) {
        if (file.fd >= 0) close(file.fd);
        file.fd = -1;
        if (file.slot < 0) continue;
        unlink(file.temporary.c_str());
        cleanup::forget_file(file.slot);
        file.slot = -1;
    }
}

bool output_files::create(std::string& error) {
    // A signal between mkstemp and add_file would otherwise end the run with a temporary that the
    // registry does not know.
    const cleanup::signals_blocked blocked;
    for (pending& file : files_) {
        // In the target's own folder, so that the later rename stays within one file system.
        // mkstemp replaces the six X in place, so `pattern` then holds the real name.
        std::string pattern = file.target + ".partXXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            error = "cannot write " + file.target + ": " + std::strerror(errno);
            discard();
            return false;
        }
        file.slot = cleanup::add_file(pattern.c_str());
        if (file.slot < 0) {
            // discard cannot reach this file yet, as its descriptor and name are not stored in
            // `file`, so it is closed and removed here.
            close(fd);
            unlink(pattern.c_str());
            error = "cannot write " + file.target + ": its path is too long";
            discard();
            return false;
        }
        file.temporary = pattern;
        file.fd = fd;
    }
    return true;
}

bool output_files::write(size_t index, std::span<const uint8_t> content, std::string& error) {
    pending& file = files_.at(index);
    // One failed output ends the whole set: discard removes the other temporaries too, including
    // those already written. The cause is put into `error` first, before discard's own calls can
    // change errno.
    const auto failure = [&](const char* cause) {
        error = "cannot write " + file.target + ": " + cause;
        discard();
        return false;
    };
    // True before create, after a discard and once this output has been written, so each output
    // takes a single write.
    if (file.fd < 0) return failure("it has no temporary file to write");
    size_t done = 0;
    // A short write goes on from where it stopped. Empty content skips the loop and leaves an
    // empty file.
    while (done < content.size()) {
        const ssize_t n = ::write(file.fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure(std::strerror(errno));
        if (n == 0) return failure("nothing written");
        done += size_t(n);
    }
    // mkstemp creates the file for the owner only; an output is an ordinary new file.
    if (fchmod(file.fd, new_file_mode()) != 0) return failure(std::strerror(errno));
    const int fd = file.fd;
    // Cleared before the close, so that discard, run if the close fails, does not close the same
    // number again.
    file.fd = -1;
    // A file system that writes late (NFS) may tell of a failed write only here.
    if (close(fd) != 0) return failure(std::strerror(errno));
    file.written = true;
    return true;
}

bool output_files::commit(std::string& error) {
    const cleanup::signals_blocked blocked;
    enum class placed { not_yet, swapped, created, replaced };
    // Records how each output was placed, which decides how it can be undone if a later one fails.
    std::vector<placed> how(files_.size(), placed::not_yet);
    for (size_t i = 0; i < files_.size(); ++i) {
        pending& file = files_[i];
        if (!file.written) {
            error = "cannot write " + file.target + ": its content was never written";
        } else {
            struct stat old_status;
            const bool existed = lstat(file.target.c_str(), &old_status) == 0;
            // No rename follows the last output, so its old file is never needed again and a plain
            // rename will do.
            const bool last = i + 1 == files_.size();
            // Only a regular file is swapped: the name of a folder that took an output's
            // place since the check must not end up under the temporary's name.
            if (existed && S_ISREG(old_status.st_mode) && !last &&
                renameat2(AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.target.c_str(),
                          RENAME_EXCHANGE) == 0) {
                // The slot is kept, so the old file under the temporary's name is still registered
                // and the final discard removes it.
                how[i] = placed::swapped;  // the temporary's name now holds the old file
                continue;
            }
            if (rename(file.temporary.c_str(), file.target.c_str()) == 0) {
                how[i] = existed ? placed::replaced : placed::created;
                // The rename used up the temporary's name, so there is nothing left for the
                // registry or discard to remove.
                cleanup::forget_file(file.slot);
                file.slot = -1;
                continue;
            }
            error = "cannot write " + file.target + ": " + std::strerror(errno);
        }
        // Undo the ones placed before, last first.
        for (size_t k = i; k-- > 0;) {
            const pending& before = files_[k];
            // With three outputs and the third failing, the second is undone, then the first.
            // Swapping again brings the old file back and returns the new one to the temporary's
            // name, where the discard below removes it. A created output had no old file, so
            // unlinking it restores the earlier state.
            if (how[k] == placed::swapped)
                renameat2(AT_FDCWD, before.temporary.c_str(), AT_FDCWD, before.target.c_str(),
                          RENAME_EXCHANGE);
            else if (how[k] == placed::created)
                unlink(before.target.c_str());
            else if (how[k] == placed::replaced)
                error += "; " + before.target +
                         " was replaced already (its file system cannot swap two names, so its "
                         "old bytes cannot come back)";
        }
        discard();
        return false;
    }
    // The old files, now under the temporaries' names, go with them.
    discard();
    return true;
}

// The spans are read during the call and not copied beforehand, so their bytes must stay valid
// until it returns. All temporaries are created before the first write, so a place that cannot be
// written is found before any content goes out; on an early return the destructor of `files`
// cleans up.
bool write_outputs(const std::vector<output_bytes>& outputs, std::string& error) {
    std::vector<std::string> paths;
    for (const output_bytes& output : outputs) paths.push_back(output.path);
    output_files files(std::move(paths));
    if (!files.create(error)) return false;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (!files.write(i, outputs[i].content, error)) return false;
    }
    return files.commit(error);
}

}  // namespace selvane::host
