# Cross-compiles the suite for 32-bit ARM Linux (a Raspberry Pi's 32-bit OS, Debian's armhf)
# with Debian's cross compiler. The tests run under qemu-user, with the target's libraries
# from Debian's multiarch packages (libgtest-dev:armhf, libc6:armhf).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

find_program(CMAKE_CXX_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-g++ REQUIRED)
# As for aarch64: no -L.
find_program(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm REQUIRED)
# GCC notes that the calling convention for some types changed in GCC 7.1; every part of the
# program is built by this one compiler, so the note says nothing about it.
# (CMake reads this file more than once.)
if(NOT CMAKE_CXX_FLAGS_INIT MATCHES "-Wno-psabi")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
endif()
