# libdeflate, the block decoder's fast path. Natively Debian's
# libdeflate-dev; for Windows the static, decompression-only library that
# scripts/build-libdeflate-mingw builds from Debian's source package into
# build/third_party/. Without it (or with SEALBOX_LIBDEFLATE=OFF) the
# decoder uses zlib alone. Defines the target libdeflate::libdeflate when
# found.
option(SEALBOX_LIBDEFLATE "Decode blocks with libdeflate where it is found" ON)

if(SEALBOX_LIBDEFLATE AND NOT TARGET libdeflate::libdeflate)
  if(WIN32)
    sealbox_find_third_party(LIBDEFLATE libdeflate libdeflate.h libdeflate.a)
  else()
    find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
    find_library(LIBDEFLATE_LIBRARY NAMES deflate)
  endif()
  if(LIBDEFLATE_INCLUDE_DIR AND LIBDEFLATE_LIBRARY)
    sealbox_imported_library(libdeflate::libdeflate ${LIBDEFLATE_LIBRARY} ${LIBDEFLATE_INCLUDE_DIR})
    message(STATUS "Block decoder: libdeflate first (${LIBDEFLATE_LIBRARY}), zlib behind it")
  else()
    message(STATUS "Block decoder: zlib alone (no libdeflate found)")
  endif()
endif()
