// Answers of the routes the page polls: each carries an entity tag made of
// this process's run and the version of what it shows, and a GET that
// names the current tag in If-None-Match gets "304 Not Modified" with no
// body, so a page that finds nothing changed costs next to nothing. Bodies
// are written from shared immutable bytes, never copied into the response.
#ifndef TALLYBOX_CONTROL_POLLED_ANSWER_H_
#define TALLYBOX_CONTROL_POLLED_ANSWER_H_

#include <memory>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tallybox::control {

// Tells this process from an earlier one on the same address: a version
// counted from the start again never meets an old answer's tag.
const std::string& runId();

// The strong entity tag "<run>-<version>", quotes included.
std::string entityTag(std::string_view version);

// Answers `text` with status 200 and `contentType`, tagged `tag`, or with
// 304 and no body when `r` is a GET or HEAD whose If-None-Match lists `tag`
// or "*". The response shares `text` until it has been written.
void answerPolled(const httplib::Request& r, httplib::Response& w, const std::string& tag,
                  std::shared_ptr<const std::string> text, const char* contentType);

// Answers `text` with status 200 and `contentType`, untagged, replacing
// any body set before. The response shares `text` until it has been written.
void answerShared(httplib::Response& w, std::shared_ptr<const std::string> text,
                  const char* contentType);

}  // namespace tallybox::control

#endif  // TALLYBOX_CONTROL_POLLED_ANSWER_H_
