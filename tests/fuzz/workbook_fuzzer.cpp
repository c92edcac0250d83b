// Any bytes saved as a ledger: opening fails cleanly or the workbook counts
// its rows and takes the next one, as an append does.
#include <cstddef>
#include <cstdint>

#include "fuzz_file.h"
#include "xlsx/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tallybox::fuzz::FuzzFile file(".xlsx");
  auto book = tallybox::xlsx::Workbook::open(file.write(data, size));
  if (!book.ok()) return 0;
  auto rows = book.value().rowCount("Sheet1");
  uint32_t next = rows.ok() ? rows.value() + 1 : 1;
  auto text = book.value().setText("Sheet1", 3, next, "12345678901234567890");
  auto number = book.value().setNumber("Sheet1", 6, next, 123.45);
  if (text.ok() && number.ok()) {
    auto after = book.value().rowCount("Sheet1");
    if (!after.ok() || after.value() != next) __builtin_trap();
  }
  book.value().close();
  return 0;
}
