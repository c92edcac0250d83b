// The backlog scan: hands every invoice file (intake/pdf_name.h) already
// lying in the stored watch folder
// (directly in it, or in its subfolders when asked) to the invoice pipeline,
// whether monitoring is on or not.
#ifndef TALLYBOX_INTAKE_SCAN_H_
#define TALLYBOX_INTAKE_SCAN_H_

namespace tallybox::intake {

// Scans the stored watch folder (never the page's unsaved fields). With no
// watch folder stored it does nothing at all. Otherwise creates the archive
// root and extends the duplicate registry from it (the walk without
// state.mu; runs wait at the duplicate gate until it is done); then logs the
// scan message, lists the folder in ascending byte order of names (with
// `includeSubfolders`, walks its tree by the rules of subfolders.h: each
// folder's files in that order, then its subfolders) and posts one pipeline
// run per entry that is not a folder and has an invoice file name (pictures
// go on to the OCR worker from there), without waiting for
// any. A watch folder that cannot be listed is logged ("Failed to read
// directory: ...") and starts no run at all; a tree with more folders than
// the rules take is scanned in part, with a warning.
// Takes state.mu; never call with it held.
void scanWatchFolder(bool includeSubfolders = false);

}  // namespace tallybox::intake

#endif  // TALLYBOX_INTAKE_SCAN_H_
