// The image build's pieces, each testable on its own and each in a file of its own:
// packing the kernel into a payload (payload_packing.h), the payload checked with the
// loader's own decoder (payload_check.h), the limits the image must keep
// (image_limits.h), the ELF form and the ELF reader (elf_form.h), the link run with the
// cross tools (link_run.h), the tool's input and output files (tool_io.h), and the
// removal of a run's temporary files on every exit (run_cleanup.h).
#ifndef SELVANE_BOOT_IMAGE_BUILD_H
#define SELVANE_BOOT_IMAGE_BUILD_H

#include "elf_form.h"
#include "image_limits.h"
#include "link_run.h"
#include "payload_check.h"
#include "payload_packing.h"
#include "tool_io.h"

#endif
