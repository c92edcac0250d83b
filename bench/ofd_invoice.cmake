# OFD against PDF reading benchmark (not a test): bench/ofd_invoice_bench.cpp.
add_executable(ofd_invoice_bench ${CMAKE_CURRENT_LIST_DIR}/ofd_invoice_bench.cpp)
target_link_libraries(ofd_invoice_bench PRIVATE tallybox_invoice tallybox_pdf)
target_compile_definitions(ofd_invoice_bench PRIVATE TALLYBOX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
