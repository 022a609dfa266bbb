// A host tool's output files: checked before any work, written beside their places
// under temporary names and renamed into place only when all of them are complete, so
// that a failed run (a full disk, a memory failure, a signal) leaves every output as it
// was and no temporary behind.
#ifndef SELVANE_HOST_OUTPUT_FILES_H
#define SELVANE_HOST_OUTPUT_FILES_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace selvane::host {

// An output as the tool's messages name it: `label` (an option such as "--out", words
// such as "the raw file", or empty) and its path as given.
struct output_name {
    std::string label;
    std::string path;
};

struct output_refusal {
    enum class cause {
        same_file,    // two outputs name one file: the same path once made absolute and
                      // canonical (links and "." and ".." resolved, also where it does
                      // not exist yet), or two existing paths of one device and inode
                      // (a hard link)
        not_regular,  // an output exists and is not a regular file (a folder, a device
                      // node, a FIFO, a socket, a symbolic link, by lstat): renaming a
                      // new file over it would replace it
    };
    cause why;
    // same_file:   "L1 P1 and L2 P2 name the same file: each output needs a file of its own"
    // not_regular: "L P is a folder, not a regular file: a new file is written beside it
    //              and renamed over it, which would replace it" (a device node, a FIFO,
    //              a socket, a symbolic link, a file of another kind)
    // where L is the label and P the path (no label: the path alone).
    std::string message;
};

// The first refusal of `outputs`, or nullopt: every pair is tested for the same file
// first, in order, then each output for its kind. Reads only the file system's names.
std::optional<output_refusal> check_outputs(const std::vector<output_name>& outputs);

// The outputs of one run. Each gets a temporary file beside its place,
// "<path>.partXXXXXX", registered for removal on every exit (run_cleanup.h, whose
// handlers the tool installs first); every temporary still there is removed when a step
// fails and when the object goes. Every error message is "cannot write P: <cause>" for
// the output P concerned.
class output_files {
public:
    explicit output_files(std::vector<std::string> paths);
    ~output_files();
    output_files(const output_files&) = delete;
    output_files& operator=(const output_files&) = delete;

    // Creates every temporary (mode 0600 until written), before the long work where a
    // tool wants a place that cannot be written refused at once. False with `error` set
    // when one cannot be created (a missing folder, no permission: the strerror text) or
    // registered ("its path is too long"); nothing is then left on disk.
    bool create(std::string& error);

    // Writes `content` as the whole of the temporary of output `index` (after create),
    // gives it the mode of a new file (0666 less the umask) and closes it. False with
    // `error` set when a write, the mode or the close fails (a full disk: "No space left
    // on device", the file size limit: "File too large"); all temporaries are then
    // removed.
    bool write(size_t index, std::span<const uint8_t> content, std::string& error);

    // Renames every written temporary over its output, in order, with SIGINT, SIGTERM
    // and SIGHUP blocked. Each output but the last that exists already as a regular file
    // is swapped with its temporary (renameat2 RENAME_EXCHANGE), so that its old file
    // stays at hand until the last rename succeeds. When a rename fails, the ones before it are
    // undone: a swapped output gets its old file back, a new one is removed; an output
    // whose file system cannot swap two names was replaced by a plain rename, and then
    // the message adds "; P was replaced already (its file system cannot swap two names,
    // so its old bytes cannot come back)". True when all are in place; every temporary
    // (those holding old files included) is gone afterwards, either way.
    bool commit(std::string& error);

private:
    struct pending {
        std::string target, temporary;
        int slot = -1;  // in the cleanup registry while the temporary's name exists
        int fd = -1;    // open from create to write
        bool written = false;
    };
    void discard();
    std::vector<pending> files_;
};

// An output and the bytes it is to hold.
struct output_bytes {
    std::string path;
    std::span<const uint8_t> content;
};

// create, write each and commit of output_files in one: true when every output holds
// its bytes; false with `error` set as those state, every output then as it was (but
// for the case commit names) and no temporary left.
bool write_outputs(const std::vector<output_bytes>& outputs, std::string& error);

}  // namespace selvane::host

#endif
