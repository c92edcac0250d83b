# The Windows sources cannot be built here; a cross compiler at least checks
# that they compile. Skipped where mingw-w64 is not installed, and in the
# Windows build itself, which compiles them for real.
if(NOT WIN32)
  add_test(NAME platform_windows_syntax
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/platform/check_windows.sh
                   ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(platform_windows_syntax PROPERTIES LABELS unit SKIP_RETURN_CODE 77)
endif()
