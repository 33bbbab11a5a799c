// The parts of the HTTP layer that do not depend on the transport.
#include "platform/http.h"

#include <algorithm>
#include <cctype>

namespace corvane::platform {

namespace {

// ASCII case-insensitive comparison, as HTTP header names require. Each char is cast to unsigned
// char before tolower, and strings of different length never match.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool names_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  return std::ranges::any_of(headers, [&](const HttpHeader& header) { return same_name(header.name, name); });
}

}  // namespace

// For example, 404 with reason "Not Found" gives "404 Not Found", and an empty reason gives just
// "404".
std::string HttpResponseHead::status_text() const {
  std::string text = std::to_string(status);
  if (!reason.empty()) text += " " + reason;
  return text;
}

// Ignores case in the name. When a header is repeated, the first entry's value is returned.
std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
  for (const auto& entry : headers) {
    if (same_name(entry.name, name)) return entry.value;
  }
  return std::nullopt;
}

// Appends chunks until next_chunk yields an empty optional, which marks the end of the body. An
// error at any point discards what was read and returns that error.
std::expected<std::string, std::string> HttpResponse::read_all() {
  std::string body;
  while (true) {
    auto chunk = next_chunk();
    if (!chunk) return std::unexpected(std::move(chunk).error());
    if (!*chunk) return body;
    body += **chunk;
  }
}

// Only the URL and headers are set; the method and body keep HttpRequest's defaults.
HttpRequest get_request(std::string url, std::vector<HttpHeader> headers) {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  return request;
}

HttpRequest post_json_request(std::string url, std::string json_body, std::vector<HttpHeader> headers) {
  // A caller's own Content-Type, in any letter case, is kept. Only when none is given is
  // application/json appended.
  if (!names_header(headers, "Content-Type")) headers.push_back({"Content-Type", "application/json"});
  HttpRequest request = get_request(std::move(url), std::move(headers));
  request.method = HttpMethod::Post;
  request.body = std::move(json_body);
  return request;
}

// Builds the request and sends it in one call; send_http's result, including its error text, is
// returned unchanged.
std::expected<HttpResponse, std::string> http_get(std::string url, std::vector<HttpHeader> headers) {
  return send_http(get_request(std::move(url), std::move(headers)));
}

std::expected<HttpResponse, std::string> http_post_json(std::string url, std::string json_body,
                                                        std::vector<HttpHeader> headers) {
  return send_http(post_json_request(std::move(url), std::move(json_body), std::move(headers)));
}

// Each phrase is a string literal, so the returned view never dangles.
std::string_view standard_reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // Codes not listed, such as 299, give an empty view.
    default: return "";
  }
}

}  // namespace corvane::platform
