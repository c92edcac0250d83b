# QR code reading benchmark (not a test): bench/qr_code_bench.cpp.
add_executable(qr_code_bench ${CMAKE_CURRENT_LIST_DIR}/qr_code_bench.cpp)
target_link_libraries(qr_code_bench PRIVATE tallybox_invoice tallybox_pdf)
target_compile_definitions(qr_code_bench PRIVATE TALLYBOX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
