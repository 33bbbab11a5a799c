#include "ai/endpoints.h"

#include <cstdlib>
#include <string_view>

namespace corvane::ai {

namespace {

std::string from_environment(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

void drop_trailing_slashes(std::string& url) {
  while (url.ends_with('/')) url.pop_back();
}

}  // namespace

std::string ollama_base_url() {
  std::string url = from_environment("OLLAMA_HOST", "http://127.0.0.1:11434");
  drop_trailing_slashes(url);
  // Ollama's own tools accept a bare "host" or "host:port" here.
  if (url.find("://") == std::string::npos) {
    auto host_end = url.find('/');
    std::string_view host = std::string_view(url).substr(0, host_end);
    bool has_port =
        host.starts_with('[') ? host.find("]:") != std::string_view::npos : host.find(':') != std::string_view::npos;
    if (!has_port) url.insert(host.size(), ":11434");
    url.insert(0, "http://");
  }
  return url;
}

bool ollama_host_is_named() {
  const char* value = std::getenv("OLLAMA_HOST");
  return value && *value;
}

std::string openai_base_url() {
  std::string url = from_environment("OPENAI_BASE_URL", "https://api.openai.com");
  drop_trailing_slashes(url);
  // OpenAI's own libraries expect this variable to end in "/v1"; the request
  // paths here carry it themselves.
  if (url.ends_with("/v1")) url.erase(url.size() - 3);
  return url;
}

std::string anthropic_base_url() {
  std::string url = from_environment("ANTHROPIC_BASE_URL", "https://api.anthropic.com");
  drop_trailing_slashes(url);
  return url;
}

}  // namespace corvane::ai
