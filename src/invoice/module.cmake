# The invoice's own QR code is read with zxing-cpp (Debian's libzxing-dev).
# A Windows build may lack it (its sources could not be fetched): it then
# reads invoices from their text alone.
if(WIN32)
  pkg_check_modules(ZXING IMPORTED_TARGET zxing)
else()
  pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
endif()
if(ZXING_FOUND)
  target_link_libraries(tallybox_invoice PRIVATE PkgConfig::ZXING)
  # zxing-cpp 1.4 gives text as UTF-8 only with this; without it every file
  # including its headers prints a transition notice.
  target_compile_definitions(tallybox_invoice PRIVATE ZX_USE_UTF8 TALLYBOX_QR_READER=1)
else()
  message(WARNING "zxing-cpp not found: this build reads no QR codes")
endif()
