# libdeflate, the block decoder's fast path. Natively Debian's
# libdeflate-dev; for Windows the static, decompression-only library that
# scripts/build-libdeflate-mingw builds from Debian's source package into
# build/third_party/. Without it (or with SEALBOX_LIBDEFLATE=OFF) the
# decoder uses zlib alone. Defines the target libdeflate::libdeflate when
# found.
option(SEALBOX_LIBDEFLATE "Decode blocks with libdeflate where it is found" ON)

if(SEALBOX_LIBDEFLATE AND NOT TARGET libdeflate::libdeflate)
  if(WIN32)
    set(_sealbox_libdeflate ${PROJECT_SOURCE_DIR}/build/third_party/libdeflate-${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
    find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h PATHS ${_sealbox_libdeflate}/include
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    find_library(LIBDEFLATE_LIBRARY NAMES libdeflate.a PATHS ${_sealbox_libdeflate}/lib
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  else()
    find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
    find_library(LIBDEFLATE_LIBRARY NAMES deflate)
  endif()
  if(LIBDEFLATE_INCLUDE_DIR AND LIBDEFLATE_LIBRARY)
    add_library(libdeflate::libdeflate UNKNOWN IMPORTED)
    set_target_properties(libdeflate::libdeflate PROPERTIES
      IMPORTED_LOCATION ${LIBDEFLATE_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${LIBDEFLATE_INCLUDE_DIR})
    message(STATUS "Block decoder: libdeflate first (${LIBDEFLATE_LIBRARY}), zlib behind it")
  else()
    message(STATUS "Block decoder: zlib alone (no libdeflate found)")
  endif()
endif()
