# libdeflate, the block decoder's fast path. Natively Debian's
# libdeflate-dev; for Windows the static, decompression-only library that
# scripts/build-libdeflate-mingw builds from Debian's source package into
# build/third_party/. With SEALBOX_LIBDEFLATE=OFF the decoder uses zlib
# alone; a Windows build that does not find it stops, natively the decoder
# then uses zlib alone. Defines the target libdeflate::libdeflate when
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
  elseif(WIN32)
    # The stub would decode differently, and more slowly: stop rather than
    # build another stub than the one asked for.
    message(FATAL_ERROR "libdeflate for Windows is missing (build/third_party/libdeflate-*): run scripts/setup "
      "or scripts/build-libdeflate-mingw, or configure with -DSEALBOX_LIBDEFLATE=OFF for a stub that decodes "
      "with zlib alone")
  else()
    message(STATUS "Block decoder: zlib alone (no libdeflate found)")
  endif()
endif()
