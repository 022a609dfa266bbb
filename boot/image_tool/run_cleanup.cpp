// Removal of a run's temporary files on every exit; contracts in run_cleanup.h.
#include "run_cleanup.h"

#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace selvane::image::cleanup {
namespace {

// Five intermediate files in the folder and the two outputs' temporaries, with room
// to spare.
constexpr int file_slots = 8;

char folder[PATH_MAX];
char files[file_slots][PATH_MAX];
// A slot is in use when its flag is 1; the flag is set only after the path is
// complete, and cleared before the slot is written again.
volatile sig_atomic_t file_used[file_slots];
volatile sig_atomic_t folder_used;
volatile pid_t running_child;

bool copy_path(char* to, const char* from) {
    const size_t length = std::strlen(from);
    if (length >= PATH_MAX) return false;
    std::memcpy(to, from, length + 1);
    return true;
}

// Everything the handler does, and the normal end too: only async-signal-safe calls.
void remove_registered() {
    const pid_t child = running_child;
    if (child > 0) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        running_child = 0;
    }
    for (int i = 0; i < file_slots; ++i) {
        if (!file_used[i]) continue;
        unlink(files[i]);
        file_used[i] = 0;
    }
    if (folder_used) {
        rmdir(folder);
        folder_used = 0;
    }
}

void on_signal(int number) {
    const int saved_errno = errno;
    remove_registered();
    // End the process by the same signal, as if it had not been caught: the default
    // action is taken as soon as the handler returns and the signal is unblocked.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(number, &default_action, nullptr);
    raise(number);
    errno = saved_errno;
}

}  // namespace

sigset_t handled_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void install_signal_handlers() {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    // The three signals are blocked while the handler runs: one removal, one end.
    action.sa_mask = handled_signals();
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        // A signal that the caller ignores (nohup, say) stays ignored.
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
}

bool set_folder(const char* path) {
    if (folder_used || !copy_path(folder, path)) return false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    folder_used = 1;
    return true;
}

int add_file(const char* path) {
    for (int i = 0; i < file_slots; ++i) {
        if (file_used[i]) continue;
        if (!copy_path(files[i], path)) return -1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        file_used[i] = 1;
        return i;
    }
    return -1;
}

void forget_file(int slot) {
    if (slot >= 0 && slot < file_slots) file_used[slot] = 0;
}

void set_child(pid_t child) { running_child = child; }

void remove_all() {
    signals_blocked blocked;
    remove_registered();
}

signals_blocked::signals_blocked() {
    const sigset_t set = handled_signals();
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

signals_blocked::~signals_blocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace selvane::image::cleanup
