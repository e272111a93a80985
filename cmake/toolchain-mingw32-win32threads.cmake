# The Windows toolchain with the C++ runtime's win32 thread model: no
# winpthread library linked in (about 30 KB of the installer stub), and no
# std::thread or std::mutex. Used for the shipped stub only (app/).
set(SEALBOX_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw32.cmake)
