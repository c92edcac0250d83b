// Where the running program lies, for the files shipped beside it, and
// where the system keeps the data files the program may share with it.
#ifndef TALLYBOX_PLATFORM_PROGRAM_DIR_H_
#define TALLYBOX_PLATFORM_PROGRAM_DIR_H_

#include <string>

namespace tallybox::platform {

// The folder holding the running executable (UTF-8, no trailing
// separator); empty text when the system cannot tell. Takes no lock.
std::string programFolder();

// The folder where the system's packages keep Tesseract's models (Debian's
// tesseract-ocr-chi-sim, -eng and -osd); empty where there is no such
// place (Windows: the copy shipped beside the program is the only one).
std::string systemOCRModelFolder();

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_PROGRAM_DIR_H_
