# The invoice's own QR code is read with zxing-cpp (Debian's libzxing-dev).
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
target_link_libraries(tallybox_invoice PRIVATE PkgConfig::ZXING)
# zxing-cpp 1.4 gives text as UTF-8 only with this; without it every file
# including its headers prints a transition notice.
target_compile_definitions(tallybox_invoice PRIVATE ZX_USE_UTF8)
