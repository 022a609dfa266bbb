// The host's output region and workspace, set by the tests before lzma_decode.
#include "lzma/lzma_platform.h"

uint8_t* lzma_host_output_base;
uint32_t lzma_host_output_limit;
uint32_t* lzma_host_workspace;
