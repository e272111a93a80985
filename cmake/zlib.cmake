# zlib. Natively the system's; for Windows the static library without the
# gzip format and with one section per function that scripts/build-zlib-mingw
# builds from Debian's source package into build/third_party/ (the
# installer stub keeps only inflate of it); the toolchain's own only when
# SEALBOX_TOOLCHAIN_ZLIB asks for it.
# Defines the target ZLIB::ZLIB.
option(SEALBOX_TOOLCHAIN_ZLIB "Windows: link the toolchain's zlib instead of the lean one" OFF)
if(WIN32 AND NOT TARGET ZLIB::ZLIB AND NOT SEALBOX_TOOLCHAIN_ZLIB)
  sealbox_find_third_party(SEALBOX_ZLIB zlib zlib.h libz.a)
  if(SEALBOX_ZLIB_INCLUDE_DIR AND SEALBOX_ZLIB_LIBRARY)
    sealbox_imported_library(ZLIB::ZLIB ${SEALBOX_ZLIB_LIBRARY} ${SEALBOX_ZLIB_INCLUDE_DIR})
    message(STATUS "zlib: ${SEALBOX_ZLIB_LIBRARY}")
  else()
    # Another zlib makes another stub: stop rather than build it unasked.
    message(FATAL_ERROR "The installer's zlib for Windows is missing (build/third_party/zlib-*): run scripts/setup "
      "or scripts/build-zlib-mingw, or configure with -DSEALBOX_TOOLCHAIN_ZLIB=ON for a stub with the "
      "toolchain's zlib")
  endif()
endif()
if(NOT TARGET ZLIB::ZLIB)
  find_package(ZLIB REQUIRED)
endif()
