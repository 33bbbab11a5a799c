// Where the language-model services are. Each has a fixed default and
// honours its ecosystem's usual environment variable, so a mirror, a remote
// Ollama or a test server can stand in.
#pragma once

#include <string>

namespace corvane::ai {

// OLLAMA_HOST ("host:port" or a URL) or http://127.0.0.1:11434; no trailing slash.
std::string ollama_base_url();
// Whether OLLAMA_HOST names the server, rather than the default address
// that any local user could be listening on.
bool ollama_host_is_named();
// OPENAI_BASE_URL or https://api.openai.com; no trailing slash or "/v1".
std::string openai_base_url();
// ANTHROPIC_BASE_URL or https://api.anthropic.com; no trailing slash.
std::string anthropic_base_url();

}  // namespace corvane::ai
