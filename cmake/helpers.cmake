# sealbox_test(NAME SOURCES... [LIBS lib...] [LABELS label...])
# One line adds a GoogleTest program and registers it with ctest. On the
# win32 preset the program runs through CMAKE_CROSSCOMPILING_EMULATOR (wine).
function(sealbox_test name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} sealbox_gtest_main)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # gcc 12 reports out-of-bounds copies inside std::vector's own insert,
    # fill and copy in test fixtures that cannot happen (sizes it fails to
    # bound after inlining); the ASan build checks those accesses for real.
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "SEALBOX_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# sealbox_find_third_party(PREFIX DIR HEADER LIBRARY): looks for HEADER and
# LIBRARY in build/third_party/DIR-<processor>-w64-mingw32/{include,lib},
# where the scripts/build-*-mingw scripts put what they build, and sets the
# cache entries PREFIX_INCLUDE_DIR and PREFIX_LIBRARY (NOTFOUND without it).
function(sealbox_find_third_party prefix dir header library)
  set(root ${PROJECT_SOURCE_DIR}/build/third_party/${dir}-${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
  find_path(${prefix}_INCLUDE_DIR ${header} PATHS ${root}/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(${prefix}_LIBRARY NAMES ${library} PATHS ${root}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endfunction()

# sealbox_imported_library(TARGET LIBRARY INCLUDE_DIR): a prebuilt library
# as a target that brings its headers along.
function(sealbox_imported_library target library include_dir)
  add_library(${target} UNKNOWN IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${library}
    INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
endfunction()
