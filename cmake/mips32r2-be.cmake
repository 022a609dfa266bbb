# Cross toolchain for the board: freestanding MIPS32 release 2, big-endian, with
# Debian's mips-linux-gnu compilers. Absolute addressing only: the loader runs at a
# fixed link address and never sets up a global pointer.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
set(CMAKE_ASM_COMPILER mips-linux-gnu-gcc)
set(CMAKE_AR mips-linux-gnu-ar)
set(CMAKE_RANLIB mips-linux-gnu-ranlib)
set(CMAKE_OBJCOPY mips-linux-gnu-objcopy)
set(CMAKE_SIZE mips-linux-gnu-size)

# No start files and no C library: the compiler checks cannot link a program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(SELVANE_ARCH_FLAGS "-march=mips32r2 -EB -mabi=32 -msoft-float -mno-abicalls -fno-pic -mno-shared -G0 -mno-gpopt")
set(SELVANE_FREESTANDING_FLAGS "-ffreestanding -fno-builtin -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${SELVANE_ARCH_FLAGS} ${SELVANE_FREESTANDING_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${SELVANE_ARCH_FLAGS} ${SELVANE_FREESTANDING_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -nostdinc++")
set(CMAKE_ASM_FLAGS_INIT "${SELVANE_ARCH_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -nostartfiles -static -Wl,--gc-sections -Wl,--build-id=none")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
