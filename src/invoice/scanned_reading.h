// How far each field read from a photo or scan can be trusted: OCR misreads
// a digit now and then with no sign of it, so only a second reading (the
// same value printed twice, or the invoice's QR code) settles a field.
#ifndef TALLYBOX_INVOICE_SCANNED_READING_H_
#define TALLYBOX_INVOICE_SCANNED_READING_H_

#include <string_view>

namespace tallybox::invoice {

// How far a field of a scanned invoice can be trusted, least first.
enum class Reading {
  kNone,       // not read: the field holds recognition's default
  kRepaired,   // one reading that needed mending (a garbled label, letters
               // or blanks inside a figure, a lost point, a misread date
               // mark), or that only its place on the page gave
  kClean,      // one reading, label and value as printed: still OCR's word
               // alone, which may misread a digit without any sign of it
  kConfirmed,  // two independent readings on the page agree: the total in
               // figures and in capital numerals, or either and the amount
               // before tax plus the tax; a number or a date printed twice
  kCode,       // the invoice's QR code gave the field or agreed with it
};

// Whether a field read so wants a person's look before it is trusted:
// every reading but a confirmed one or the code's.
constexpr bool needsCheck(Reading r) { return r != Reading::kConfirmed && r != Reading::kCode; }

// "none", "repaired", "clean", "confirmed" or "code": for logs and tests.
std::string_view readingName(Reading r);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_SCANNED_READING_H_
