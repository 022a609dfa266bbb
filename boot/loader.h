// The loader's boot flow: the routines and the global of the boot subsystem, and the
// link-time constants of boot/loader.ld that the code reaches by absolute address.
#ifndef SELVANE_BOOT_LOADER_H
#define SELVANE_BOOT_LOADER_H

#include <stdint.h>

extern "C" {

// Linker symbols of boot/loader.ld: only their addresses carry meaning.
extern char loader_link_address[];  // the image's first byte, where startup begins
extern char payload_start[];        // the payload's first byte, 4-byte aligned
extern char payload_end[];          // one past the payload's last byte: the image's end
extern char payload_size[];         // its address is payload_end - payload_start
extern char zeroed_data_start[];    // first 32-byte boundary at or above payload_end
extern char zeroed_data_end[];      // end of the globals, cleared by startup
extern char stack_top[];            // top of the 8 KiB stack, first cell of the workspace

// Where the kernel is decoded, treated in the caches and entered: set to
// LOAD_ADDRESS by loader_run before the header is read; zero before that.
extern uint32_t kernel_load_address;

// The entry routine (boot/startup.S): entered by the boot monitor's jump at the
// image's first byte with boot_arguments in a0..a3. Never returns.
[[noreturn]] void startup();

// The main routine, entered by startup's jump at its link address with
// a0..a3 = boot_arguments and sp = stack_top - 16. Prints the banner and the notice,
// has the header read and the kernel decoded to LOAD_ADDRESS, treats the caches over
// the kernel and jumps to it with a0..a3 = boot_arguments. On bad properties or a
// data error it prints its messages and ends in loader_halt. Never returns.
[[noreturn]] void loader_run(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);

// Prints "\nSystem halted!\n" and branches to itself forever. Never returns.
[[noreturn]] void loader_halt();
}

#endif
