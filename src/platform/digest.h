// SHA-1 of a byte stream, for checking downloaded files against the hashes
// their publisher lists.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace corvane::platform {

class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void update(std::string_view bytes);
  // Forty lower-case hexadecimal digits; nothing more can be added after it.
  std::string hex();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace corvane::platform
