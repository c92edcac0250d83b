# The fixture pipeline test reads tests/fixtures/manifest.json.
if(TARGET invoice_tests)
  target_link_libraries(invoice_tests PRIVATE nlohmann_json::nlohmann_json)
endif()
# The QR code tests draw codes with zxing-cpp's own encoder.
if(TARGET invoice_tests)
  target_link_libraries(invoice_tests PRIVATE PkgConfig::ZXING)
  target_compile_definitions(invoice_tests PRIVATE ZX_USE_UTF8)
endif()
