# Cross-compiles the suite for 64-bit ARM Linux (a Raspberry Pi's 64-bit OS, Debian's arm64)
# with Debian's cross compiler. The tests run under qemu-user, with the target's libraries
# from Debian's multiarch packages (libgtest-dev:arm64, libc6:arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(CMAKE_CXX_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-g++ REQUIRED)
# qemu finds the target's dynamic linker and libraries in the multiarch places of / itself:
# no -L, under which the tests' forked children hang or crash (qemu 7.2).
find_program(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 REQUIRED)
