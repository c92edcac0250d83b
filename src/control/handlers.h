// The HTTP handlers of the control API. Each decodes its request, calls into
// core or intake, and answers; every one but handleOpen answers with the
// status document. None is called with state.mu held. The server hands the
// handlers that change anything (language, start, stop, scan, clear, open,
// the ledger rows' addition, the print pack) POST requests only; any other
// method gets 405.
#ifndef TALLYBOX_CONTROL_HANDLERS_H_
#define TALLYBOX_CONTROL_HANDLERS_H_

#include <cstdint>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tallybox::control {

// Writes the status document (Content-Type application/json, status 200),
// sharing the bytes every answer at the same state version shares. Takes
// state.mu for the snapshot.
void writeStateJSON(httplib::Response& w);

// The status document tagged with the state's version (polled_answer.h):
// 304 with no body for a GET that holds the current tag.
void handleStatus(const httplib::Request& r, httplib::Response& w);
void handleLang(const httplib::Request& r, httplib::Response& w);
void handleStart(const httplib::Request& r, httplib::Response& w);
void handleStop(const httplib::Request& r, httplib::Response& w);
void handleScan(const httplib::Request& r, httplib::Response& w);
void handleClear(const httplib::Request& r, httplib::Response& w);
void handleOpen(const httplib::Request& r, httplib::Response& w);

// This run's archived invoices (core/archived_invoices.h), newest first;
// with the query parameter since=N only those numbered above N. Tagged with
// the state's version and N: 304 for a GET that holds the current tag.
// Read-only; takes state.mu for reading.
void handleInvoices(const httplib::Request& r, httplib::Response& w);

// Shows the folder of the archived invoice numbered `seq` in the file
// manager, when it is still a folder. False when this run's list holds no
// such invoice. Takes state.mu briefly.
bool openArchivedFolder(uint64_t seq);

// Answer {"missing":N,"checking":B}: the number of archived invoices that
// the last check found without a ledger row, and whether a check or an
// addition is under way; a POST to handleLedgerAdd first starts adding them
// in the background. handleLedgerCheck tags its answer with N and B: 304
// for a GET that holds the current tag.
void handleLedgerCheck(const httplib::Request& r, httplib::Response& w);
void handleLedgerAdd(const httplib::Request& r, httplib::Response& w);

// The month's print pack (invoice/month_pack.h), each answering a JSON
// document of its own. handlePack, POST only, makes the pack of the body's
// "month" and answers once it is written: {"path", "name", "invoices",
// "total", "notPlaced", "download"}, or 400 (a month not written YYYY-MM,
// one without invoices, no archive root) or 500 (the file could not be
// written) with {"error", "errorZh", "errorEn"}. handlePackProgress: the
// pack being made. handlePackMonths: the archive's months, newest first.
// handlePackFile: the pack of ?month=YYYY-MM (&lang=zh|en, else the current
// language) at the archive root as application/pdf, 404 when there is
// none; never any other file. Each takes state.mu briefly.
void handlePack(const httplib::Request& r, httplib::Response& w);
void handlePackProgress(const httplib::Request& r, httplib::Response& w);
void handlePackMonths(const httplib::Request& r, httplib::Response& w);
void handlePackFile(const httplib::Request& r, httplib::Response& w);

}  // namespace tallybox::control

#endif  // TALLYBOX_CONTROL_HANDLERS_H_
