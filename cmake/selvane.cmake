# Helpers shared by the subsystem folders.

# selvane_print_size(<static library target> <label>): every build of the target tree
# prints the bytes of code (.text), of read-only data and of messages the library
# holds, once the library is up to date.
function(selvane_print_size lib label)
  add_custom_target(size-${label} ALL
    COMMAND ${CMAKE_COMMAND} -DSIZE_TOOL=${CMAKE_SIZE} -DFILE=$<TARGET_FILE:${lib}>
            -DLABEL=${label} -P ${PROJECT_SOURCE_DIR}/cmake/print-size.cmake
    DEPENDS ${lib}
    VERBATIM)
endfunction()
