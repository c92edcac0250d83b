# Photo and scan reading benchmark (not a test): bench/scan_bench.cpp.
if(TALLYBOX_OCR)
  add_executable(scan_bench ${CMAKE_CURRENT_LIST_DIR}/scan_bench.cpp)
  target_link_libraries(scan_bench PRIVATE tallybox_invoice)
endif()
