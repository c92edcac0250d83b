// Whether the tests may run programs of the machine that builds them (the
// openpyxl reader through python3, LibreOffice). The Windows test programs
// run under Wine, where those Linux programs cannot be started: checks that
// need them skip there, with kNoHostPrograms as the reason.
#ifndef TALLYBOX_TESTS_COMMON_HOST_PROGRAMS_H_
#define TALLYBOX_TESTS_COMMON_HOST_PROGRAMS_H_

namespace tallybox::testutil {

#ifdef _WIN32
inline constexpr bool kHostProgramsRun = false;
#else
inline constexpr bool kHostProgramsRun = true;
#endif

inline constexpr const char* kNoHostPrograms =
    "needs a Linux host program (python3 with openpyxl, or LibreOffice), which a Windows test "
    "program cannot start";

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_COMMON_HOST_PROGRAMS_H_
