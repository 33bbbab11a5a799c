// Each command area's handlers take the area's context before their
// arguments; `bound` gives the dispatcher a handler with the context
// captured, so a handler reaches only what its area was given.
#pragma once

#include <utility>

#include "protocol/dispatcher.h"

namespace corvane::commands {

template <class Context, class Handler>
auto bound(Context context, Handler handler) {
  return [context = std::move(context), handler](const protocol::Args& args) { return handler(context, args); };
}

}  // namespace corvane::commands
