# Cross-compiles the suite for 32-bit ARM Linux (a Raspberry Pi's 32-bit OS, Debian's armhf)
# with Debian's cross compiler. The tests run under qemu-user, with the target's libraries
# from Debian's multiarch packages (libgtest-dev:armhf, libc6:armhf).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

find_program(CMAKE_CXX_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-g++ REQUIRED)
# As for aarch64: no -L.
find_program(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm REQUIRED)
