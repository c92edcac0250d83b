include(${CMAKE_CURRENT_LIST_DIR}/recognition.cmake OPTIONAL)
