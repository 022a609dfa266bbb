# Helpers shared by the subsystem folders.

# selvane_print_size(<static library target> <label>): after the target build links
# the library, print the bytes of code (.text) and of read-only data it holds.
function(selvane_print_size lib label)
  add_custom_command(TARGET ${lib} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSIZE_TOOL=${CMAKE_SIZE} -DFILE=$<TARGET_FILE:${lib}>
            -DLABEL=${label} -P ${PROJECT_SOURCE_DIR}/cmake/print-size.cmake
    VERBATIM)
endfunction()
