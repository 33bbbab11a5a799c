// Every command of the core, registered into one dispatcher: each command
// area gets the narrow context it uses, built from the App.
#pragma once

#include "app/app.h"
#include "protocol/dispatcher.h"

namespace corvane::app {

void register_commands(App& app, protocol::Dispatcher& dispatcher);

}  // namespace corvane::app
