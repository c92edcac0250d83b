# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix
# thread model, which has std::thread and std::mutex). The libraries come
# from TALLYBOX_WIN_PREFIX, where scripts/build_windows.sh builds them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT TALLYBOX_WIN_PREFIX AND DEFINED ENV{TALLYBOX_WIN_PREFIX})
  set(TALLYBOX_WIN_PREFIX $ENV{TALLYBOX_WIN_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TALLYBOX_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine.
find_program(TALLYBOX_WINE NAMES wine)
if(TALLYBOX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLYBOX_WINE})
endif()
