# Recognition benchmark (not a test): bench/recognition_bench.cpp.
add_executable(recognition_bench ${CMAKE_CURRENT_LIST_DIR}/recognition_bench.cpp)
target_include_directories(recognition_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/invoice)
target_link_libraries(recognition_bench PRIVATE tallybox_invoice tallybox_pdf)
target_compile_definitions(recognition_bench PRIVATE TALLYBOX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
