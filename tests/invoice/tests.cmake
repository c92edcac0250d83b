# The fixture pipeline test reads tests/fixtures/manifest.json.
if(TARGET invoice_tests)
  target_link_libraries(invoice_tests PRIVATE nlohmann_json::nlohmann_json)
endif()
