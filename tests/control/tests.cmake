# The control page in Debian's headless Chromium, driven by playwright-core
# from tests/browser/node_modules (npm ci there first). The test reports
# itself skipped when node, chromium or those packages are missing.
find_program(TALLYBOX_NODE node)
set(TALLYBOX_BROWSER_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser)
if(TALLYBOX_NODE)
  add_test(NAME browser_page
           COMMAND ${TALLYBOX_NODE} --test-reporter=tap page_test.js
           WORKING_DIRECTORY ${TALLYBOX_BROWSER_TESTS})
else()
  add_test(NAME browser_page
           COMMAND sh -c "echo 'SKIPPED: browser tests need node (and npm ci in tests/browser)'; exit 77")
endif()
set_tests_properties(browser_page PROPERTIES
  LABELS browser TIMEOUT 300 SKIP_RETURN_CODE 77
  ENVIRONMENT "TALLYBOX_BIN=$<TARGET_FILE:tallybox>;TALLYBOX_ARTEFACT_DIR=${CMAKE_CURRENT_BINARY_DIR}/browser-artefacts")
