# sealbox_test(NAME SOURCES... [LIBS lib...] [LABELS label...])
# One line adds a GoogleTest program and registers it with ctest. On the
# win32 preset the program runs through CMAKE_CROSSCOMPILING_EMULATOR (wine).
function(sealbox_test name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} sealbox_gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "SEALBOX_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
