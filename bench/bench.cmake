include(${CMAKE_CURRENT_LIST_DIR}/recognition.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/ledger.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/qr_code.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/ofd_invoice.cmake OPTIONAL)
