# The part shared by the cross toolchains (armhf.cmake, s390x.cmake): set
# TAVO_CROSS_ARCH (Debian's name of the processor), TAVO_CROSS_TRIPLET, the
# system processor and TAVO_CROSS_QEMU, then include this file.
#
# The compilers are Debian's cross compilers (their own C and C++ runtime
# headers and libraries); the project's other target libraries come from the
# sysroot that tools/setup_cross.sh unpacks under /opt/tavo-cross/<arch>
# (TAVO_CROSS_SYSROOT). Test programs run here under qemu-user with that
# sysroot as their root for libraries (qemu -L), so ctest runs them as it
# runs native ones.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TAVO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAVO_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TAVO_CROSS_TRIPLET})

set(TAVO_CROSS_SYSROOT /opt/tavo-cross/${TAVO_CROSS_ARCH} CACHE PATH "Sysroot of the target libraries (tools/setup_cross.sh)")
if(NOT EXISTS ${TAVO_CROSS_SYSROOT}/usr/include/db_185.h)
  message(FATAL_ERROR "No sysroot for ${TAVO_CROSS_ARCH} at ${TAVO_CROSS_SYSROOT}: run tools/setup_cross.sh as root")
endif()
set(sr ${TAVO_CROSS_SYSROOT})

# The libraries' headers after the compiler's own (they hold no C library
# header), their libraries where the linker and the dynamic loader look.
set(CMAKE_C_FLAGS_INIT "-idirafter ${sr}/usr/include/${TAVO_CROSS_TRIPLET} -idirafter ${sr}/usr/include")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
    "-L${sr}/usr/lib/${TAVO_CROSS_TRIPLET} -L${sr}/lib/${TAVO_CROSS_TRIPLET} -Wl,-rpath-link,${sr}/usr/lib/${TAVO_CROSS_TRIPLET}:${sr}/lib/${TAVO_CROSS_TRIPLET}")
endforeach()

set(CMAKE_FIND_ROOT_PATH ${sr} /usr/${TAVO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the sysroot's .pc files and prefixes their paths.
set(ENV{PKG_CONFIG_LIBDIR} ${sr}/usr/lib/${TAVO_CROSS_TRIPLET}/pkgconfig:${sr}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${sr})
set(ENV{PKG_CONFIG_PATH} "")

find_program(TAVO_CROSS_QEMU_PROGRAM ${TAVO_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVO_CROSS_QEMU_PROGRAM} -L ${sr})
