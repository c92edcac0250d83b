# Ledger benchmark driver (not a test): bench/ledger_bench.py runs it.
add_executable(ledger_bench ${CMAKE_CURRENT_LIST_DIR}/ledger_bench.cpp)
target_link_libraries(ledger_bench PRIVATE tallybox_invoice tallybox_xlsx)
