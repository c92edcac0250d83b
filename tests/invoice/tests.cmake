# The fixture pipeline test reads tests/fixtures/manifest.json.
if(TARGET invoice_tests)
  target_link_libraries(invoice_tests PRIVATE nlohmann_json::nlohmann_json)
endif()
# The QR code tests draw codes with zxing-cpp's own encoder; a build
# without zxing-cpp reads no codes and leaves them out.
if(TARGET invoice_tests AND ZXING_FOUND)
  target_link_libraries(invoice_tests PRIVATE PkgConfig::ZXING)
  target_compile_definitions(invoice_tests PRIVATE ZX_USE_UTF8 TALLYBOX_QR_READER=1)
elseif(TARGET invoice_tests)
  get_target_property(invoice_test_srcs invoice_tests SOURCES)
  list(FILTER invoice_test_srcs EXCLUDE REGEX "/qr_code_test\\.cpp$")
  set_target_properties(invoice_tests PROPERTIES SOURCES "${invoice_test_srcs}")
  if(TEST e2e_test_qr_code)
    set_tests_properties(e2e_test_qr_code PROPERTIES DISABLED TRUE)
  endif()
endif()
