# zlib. Natively the system's; for Windows the static library without the
# gzip format and with one section per function that scripts/build-zlib-mingw
# builds from Debian's source package into build/third_party/ (the
# installer stub keeps only inflate of it), else the toolchain's own.
# Defines the target ZLIB::ZLIB.
if(WIN32 AND NOT TARGET ZLIB::ZLIB)
  sealbox_find_third_party(SEALBOX_ZLIB zlib zlib.h libz.a)
  if(SEALBOX_ZLIB_INCLUDE_DIR AND SEALBOX_ZLIB_LIBRARY)
    sealbox_imported_library(ZLIB::ZLIB ${SEALBOX_ZLIB_LIBRARY} ${SEALBOX_ZLIB_INCLUDE_DIR})
    message(STATUS "zlib: ${SEALBOX_ZLIB_LIBRARY}")
  endif()
endif()
if(NOT TARGET ZLIB::ZLIB)
  find_package(ZLIB REQUIRED)
endif()
