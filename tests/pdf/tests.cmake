# libFuzzer target for the PDF text extraction (clang only; see pdf_fuzz.cpp).
if(TALLYBOX_FUZZ)
  add_executable(pdf_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/tests/pdf/pdf_fuzz.cpp)
  target_compile_options(pdf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(pdf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(pdf_fuzz PRIVATE tallybox_pdf)
endif()
