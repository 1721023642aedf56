/*
 * Holds the parts of an HTTP exchange that do not depend on the transport: header fields,
 * gathering a body, the time limit and the wording of methods and statuses. Client::Do puts the
 * deadline on the request's context and passes the request to the transport, which returns once
 * the header is in. ReadAll then pulls the body chunk by chunk, still under that deadline.
 */
#include "net/http.h"

#include <algorithm>
#include <cctype>

namespace kelvra::net {
namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char above 127 can be, hence
           // the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void Headers::Set(const std::string& name, const std::string& value) {
  // Removes every spelling of the name first; the new field then goes to the end of the list, not
  // to the old place.
  Del(name);
  fields_.emplace_back(name, value);
}

void Headers::Add(const std::string& name, const std::string& value) {
  fields_.emplace_back(name, value);
}

void Headers::Del(const std::string& name) {
  std::erase_if(fields_, [&](const auto& f) { return SameName(f.first, name); });
}

std::string Headers::Get(const std::string& name) const {
  for (const auto& f : fields_) {
    if (SameName(f.first, name)) return f.second;
  }
  // A field with an empty value gives the same answer; Has tells the two apart.
  return "";
}

bool Headers::Has(const std::string& name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& f) { return SameName(f.first, name); });
}

Result<std::string> Response::ReadAll(size_t limit) {
  std::string all;
  if (!body) return all;
  for (;;) {
    auto chunk = body->Read(64 * 1024);
    if (!chunk) return Fail(chunk.error());
    // An empty chunk marks the end of the body, not a pause, since Read waits for at least one
    // byte.
    if (chunk->empty()) return all;
    all += *chunk;
    // Tested after appending, so a body of exactly `limit` bytes passes and memory use can exceed
    // the limit by one chunk.
    if (all.size() > limit)
      return Fail("response body is larger than " + std::to_string(limit) + " bytes");
  }
}

Result<Response> Client::Do(Request request) const {
  // `request` is a copy, so the caller's own context keeps its deadline.
  if (timeout_.count() > 0) request.ctx = request.ctx.WithTimeout(timeout_);
  return transport_->RoundTrip(request);
}

void Client::Preconnect(const std::string& url, const Context& ctx) const {
  transport_->Preconnect(url, ctx);
}

std::string MethodWord(const std::string& method) {
  std::string word = method;
  // Starts at 1 to leave the first letter alone: "DELETE" becomes "Delete".
  for (size_t i = 1; i < word.size(); ++i)
    word[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
  return word;
}

std::string StatusPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Request Entity Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      // The curl transport falls back to the server's own phrase on "".
      return "";
  }
}

}  // namespace kelvra::net
