// What a run of selvane-image leaves until it ends, and its removal on every exit: the
// private temporary folder with the intermediate files of the link, and the outputs'
// temporaries beside the outputs. A normal end (success or refusal) removes them through
// remove_all(); SIGINT, SIGTERM and SIGHUP remove them in the signal handler, which uses
// async-signal-safe calls only (kill, waitpid, unlink, rmdir, sigaction, raise): it stops
// the tool that is running (the assembler, the linker, objcopy), removes the registered
// files and the folder, and then ends the process by the same signal.
//
// Paths are kept in fixed static buffers, so that the handler reads no heap memory.
#ifndef SELVANE_BOOT_IMAGE_TOOL_RUN_CLEANUP_H
#define SELVANE_BOOT_IMAGE_TOOL_RUN_CLEANUP_H

#include <signal.h>
#include <sys/types.h>

namespace selvane::image::cleanup {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP. Call once, before anything is
// created.
void install_signal_handlers();

// Registers the temporary folder, removed (rmdir) after its registered files. False when
// the path does not fit the buffer or a folder is registered already.
bool set_folder(const char* path);
// Registers a file to remove, by its whole path; answers its slot, or -1 when every slot
// is taken or the path does not fit.
int add_file(const char* path);
// Forgets a registered file (after it was renamed into place, say).
void forget_file(int slot);

// The child process that runs now, stopped by the handler; 0 when none runs.
void set_child(pid_t child);

// Removes every registered file, then the folder, and forgets them. Safe to call again.
void remove_all();

// Blocks SIGINT, SIGTERM and SIGHUP while it lives, so that a step that creates a file
// and registers it, or renames the outputs into place, is not cut in two by a signal.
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

}  // namespace selvane::image::cleanup

#endif
