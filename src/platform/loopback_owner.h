// Who listens on a loopback port. Any local user can listen on a port that
// is free, so a well-known local service's port may be held by someone else
// waiting for what the app sends there.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::platform {

enum class ListenerOwner { ThisUser, AnotherUser, Nobody };

// Who owns the TCP socket listening on `port` on the loopback interface (or
// on every interface). Fails, with the reason, when the system does not say.
std::expected<ListenerOwner, std::string> loopback_listener_owner(std::uint16_t port);
// The same, read from socket tables laid out as the system's own are, for
// a user id of the test's choosing.
std::expected<ListenerOwner, std::string> loopback_listener_owner(std::uint16_t port,
                                                                  const std::filesystem::path& ipv4_table,
                                                                  const std::filesystem::path& ipv6_table,
                                                                  std::uint32_t user_id);

}  // namespace corvane::platform
