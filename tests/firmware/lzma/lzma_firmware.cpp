// Decoder test firmware: decodes the payload that the host placed in RAM into the
// output region at 0x80060000, with the probability workspace at stack_top, exactly as
// the loader does, and halts with the result in v0.
//   a0: the payload's first byte    a1: its length in bytes
//   v0: 0 success, 1 data error (lzma_decode_result), 2 bad properties
#include <stdint.h>

#include "lzma/lzma.h"
#include "tests/firmware/lzma/lzma_firmware.h"

static_assert(lzma_firmware::result_success == lzma_decode_success &&
                  lzma_firmware::result_data_error == lzma_decode_data_error,
              "the firmware answers lzma_decode's result as it stands");

extern "C" uint32_t firmware_main(uint32_t a0, uint32_t a1, uint32_t, uint32_t) {
  payload_cursor = reinterpret_cast<const uint8_t*>(a0);
  payload_remaining = a1;
  if (lzma_read_header() != lzma_header_accepted) return lzma_firmware::result_bad_properties;
  return lzma_decode();
}
