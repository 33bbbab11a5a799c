// A plain HTTP/1.1 request over loopback, written byte for byte as given, so
// tests can send paths that ordinary clients would clean up (e.g. "..").
#pragma once

#include <map>
#include <string>

namespace corvane::testing {

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Sends `method target` to 127.0.0.1:port with Host 127.0.0.1:port (unless
// `headers` names another) and reads the whole answer.
RawResponse raw_http(unsigned port, const std::string& method, const std::string& target,
                     const std::map<std::string, std::string>& headers = {});

}  // namespace corvane::testing
