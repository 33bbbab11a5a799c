// Reads the kernel's socket tables (/proc/net/tcp and tcp6): one socket a
// line, "sl local_address rem_address st … uid …", addresses as hexadecimal
// host:port with the address in the kernel's byte order.
#include "platform/loopback_owner.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace corvane::platform {

namespace {

constexpr const char* kListening = "0A";

// Addresses whose listener answers 127.0.0.1 or ::1.
bool reaches_loopback(const std::string& address) {
  static const std::vector<std::string> kLoopback = {
      "0100007F",
      "00000000",  // 127.0.0.1, 0.0.0.0
      "00000000000000000000000001000000",
      "00000000000000000000000000000000",  // ::1, ::
      "0000000000000000FFFF00000100007F",  // ::ffff:127.0.0.1
  };
  for (const auto& loopback : kLoopback) {
    if (address == loopback) return true;
  }
  return false;
}

struct Listener {
  std::uint32_t uid;
};

// The listeners on `port` in one table; none when the table cannot be read.
std::vector<Listener> listeners_on(std::uint16_t port, const std::filesystem::path& table) {
  std::vector<Listener> found;
  std::ifstream file(table);
  std::string line;
  std::getline(file, line);  // the header
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    std::uint32_t uid = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    auto colon = local.find(':');
    if (state != kListening || colon == std::string::npos) continue;
    unsigned listening_port = 0;
    std::string_view digits = std::string_view(local).substr(colon + 1);
    auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), listening_port, 16);
    if (failed != std::errc() || end != digits.data() + digits.size() || listening_port != port) continue;
    if (reaches_loopback(local.substr(0, colon))) found.push_back({uid});
  }
  return found;
}

}  // namespace

std::expected<ListenerOwner, std::string> loopback_listener_owner(std::uint16_t port,
                                                                  const std::filesystem::path& ipv4_table,
                                                                  const std::filesystem::path& ipv6_table,
                                                                  std::uint32_t user_id) {
  std::error_code error;
  if (!std::filesystem::exists(ipv4_table, error)) {
    return std::unexpected("cannot read the socket table " + ipv4_table.string());
  }
  auto listeners = listeners_on(port, ipv4_table);
  for (const auto& listener : listeners_on(port, ipv6_table)) listeners.push_back(listener);
  if (listeners.empty()) return ListenerOwner::Nobody;
  for (const auto& listener : listeners) {
    if (listener.uid != user_id) return ListenerOwner::AnotherUser;
  }
  return ListenerOwner::ThisUser;
}

std::expected<ListenerOwner, std::string> loopback_listener_owner(std::uint16_t port) {
  return loopback_listener_owner(port, "/proc/net/tcp", "/proc/net/tcp6", static_cast<std::uint32_t>(::getuid()));
}

}  // namespace corvane::platform
