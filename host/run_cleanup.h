// What a host tool's run leaves until it ends, and its removal on every exit: the
// temporaries beside the outputs (output_files.h), and for selvane-image also its
// private temporary folder with the intermediate files of the link and the cross tool
// that runs now. A normal end (success or refusal) removes them through remove_all()
// or the owners' destructors; SIGINT, SIGTERM and SIGHUP remove them in the signal
// handler, which uses async-signal-safe calls only (kill, waitpid, unlink, rmdir,
// sigaction, raise): it stops the registered child (SIGKILL, then reaps it), removes
// the registered files and then the folder, and ends the process by the same signal.
//
// Paths are kept in fixed static buffers, so that the handler reads no heap memory.
// A tool runs on one thread; nothing here is meant for several.
#ifndef SELVANE_HOST_RUN_CLEANUP_H
#define SELVANE_HOST_RUN_CLEANUP_H

#include <signal.h>
#include <sys/types.h>

namespace selvane::host::cleanup {

// How many files can be registered at once: selvane-image's five intermediate files
// and its two outputs' temporaries, with room to spare.
constexpr int file_slots = 8;

// Installs the handlers for SIGINT, SIGTERM and SIGHUP; a signal that is ignored when
// this is called (nohup, a background job) stays ignored. Also ignores SIGXFSZ, so that
// a write past the file size limit fails with EFBIG and is reported and cleaned up like
// a full disk, instead of ending the process with its temporaries left behind. Call
// once, at the start of main, before anything is created.
void install_signal_handlers();

// Registers the temporary folder, removed (rmdir) after its registered files. False
// (nothing registered) when the path is PATH_MAX bytes or longer, or a folder is
// registered already.
bool set_folder(const char* path);
// Registers a file to remove, by its whole path; answers its slot, or -1 (nothing
// registered) when all file_slots are taken or the path is PATH_MAX bytes or longer.
int add_file(const char* path);
// Forgets a registered file (after it was renamed into place, say); a slot of -1 is
// ignored.
void forget_file(int slot);

// The child process that runs now, stopped by the handler; 0 when none runs.
void set_child(pid_t child);

// Stops the registered child, removes every registered file, then the folder, and
// forgets them all, with the three signals blocked meanwhile. Safe to call again.
void remove_all();

// Blocks SIGINT, SIGTERM and SIGHUP while it lives, so that a step that creates a file
// and registers it, or renames the outputs into place, is not cut in two by a signal.
// A signal that comes meanwhile is handled when the object goes.
class signals_blocked {
public:
    signals_blocked();
    ~signals_blocked();
    signals_blocked(const signals_blocked&) = delete;
    signals_blocked& operator=(const signals_blocked&) = delete;
    // The mask as it was before: what a child should start with.
    const sigset_t& previous() const { return previous_; }

private:
    sigset_t previous_;
};

// The three signals the handlers catch.
sigset_t handled_signals();
// The signals a child should start with at their default action: the three handled
// ones and SIGXFSZ, as a shell would start it.
sigset_t child_default_signals();

}  // namespace selvane::host::cleanup

#endif
