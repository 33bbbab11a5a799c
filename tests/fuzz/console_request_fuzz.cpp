// One console request line: read into a request or refused with an error
// reply, and whatever comes out can be written back as a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = corvane::console::read_request(line);
  const corvane::Json& reply =
      request ? corvane::console::error_reply(request->id, "Unknown command: " + request->command) : request.error();
  if (!reply.is_object() || !reply.contains("error")) std::abort();
  (void)reply.dump(-1, ' ', false, corvane::Json::error_handler_t::replace);
  return 0;
}
