#include "platform/digest.h"

#include <glib.h>

namespace corvane::platform {

struct Sha1::State {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
  ~State() { g_checksum_free(checksum); }
};

Sha1::Sha1() : state_(std::make_unique<State>()) {}
Sha1::~Sha1() = default;

void Sha1::update(std::string_view bytes) {
  g_checksum_update(state_->checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
}

std::string Sha1::hex() { return g_checksum_get_string(state_->checksum); }

}  // namespace corvane::platform
