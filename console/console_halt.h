// Where the console stops the loader for good: after "fatal error in lp_Print!".
#pragma once

#ifdef SELVANE_HOST

// Host build: runs the hook that a test installed (which must not return, e.g. it
// throws), and spins forever when there is none or it returns.
extern void (*console_halt_hook)();
[[noreturn]] void console_halt();

#else

// Board: spin on a branch to itself, forever. Nothing runs after this; the board
// emulator recognises the branch to itself as a halt.
[[noreturn]] inline void console_halt() {
    for (;;) {
        // C++ lets the compiler assume that a loop without side effects ends; the
        // empty volatile asm statement counts as one, so the loop stays (b .).
        asm volatile("");
    }
}

#endif
