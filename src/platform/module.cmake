# Windows system libraries the platform layer calls beyond the compiler's
# defaults: SHGetKnownFolderPath and CoTaskMemFree.
if(WIN32)
  target_link_libraries(tallybox_platform PUBLIC shell32 ole32)
endif()
