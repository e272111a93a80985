# Cross-compiles for 32-bit Windows with Debian's mingw-w64 toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TRIPLE i686-w64-mingw32)
# Thread model of the C++ runtime: posix (std::thread and std::mutex, which
# GoogleTest needs) unless a toolchain that includes this one says win32.
if(NOT SEALBOX_MINGW_THREADS)
  set(SEALBOX_MINGW_THREADS posix)
endif()
set(CMAKE_C_COMPILER ${TRIPLE}-gcc-${SEALBOX_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${TRIPLE}-g++-${SEALBOX_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Everything links statically: zlib's import library would make the stub
# need zlib1.dll beside it.
set(ZLIB_USE_STATIC_LIBS ON)
# Test programs run under wine, through the project's own wrapper that sets
# up the prefix and the environment.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
