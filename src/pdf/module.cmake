# Font tables (Adobe Glyph List, simple-font encodings, standard-font widths,
# Adobe-GB1 CMaps and CID-to-Unicode map) are generated sources committed in
# src/pdf, so a build needs none of their Debian sources. These targets, not
# part of the default build, write them and the invoice fixtures again:
#   font_tables       needs poppler-data, python3-fonttools, python3-reportlab
#   invoice_fixtures  needs python3-reportlab, python3-fonttools,
#                     fonts-wqy-zenhei, chromium, ghostscript, qpdf
add_custom_target(font_tables
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/src/pdf/font_tables_gen.py
          ${CMAKE_CURRENT_SOURCE_DIR}/src/pdf
  COMMENT "Writing the font tables of src/pdf"
  VERBATIM)
add_custom_target(invoice_fixtures
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/make_fixtures.sh
  COMMENT "Writing the invoice fixtures of tests/fixtures"
  VERBATIM)
