# Cross-compiles the suite for 64-bit Windows with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BBSRANK_MINGW_PREFIX x86_64-w64-mingw32)
# The posix-threads variant when installed; the programs use no threads, so either will do.
find_program(CMAKE_CXX_COMPILER NAMES ${BBSRANK_MINGW_PREFIX}-g++-posix ${BBSRANK_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${BBSRANK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BBSRANK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained .exe files: no libgcc, libstdc++ or winpthread DLLs to ship beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
