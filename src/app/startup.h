// The set-up that every front end (desktop shell, console) runs once, and the
// quit-time work. Failures in set-up are fatal: the caller prints the message
// and exits.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/app.h"
#include "platform/credential_store.h"

namespace corvane::app {

// Resolves and creates the data directory and "recordings", opens and
// migrates the database and registers the shared objects. On failure, the
// fatal message.
std::expected<std::unique_ptr<App>, std::string> set_up(std::shared_ptr<platform::CredentialStore> secrets);

// The tasks that live as long as the process.
void start_background_tasks(App& app);

// Runs when the application is asked to quit: finalises an active recording.
void finalize_on_quit(App& app);

// Prints a fatal start-up message and ends the process.
[[noreturn]] void exit_fatally(const std::string& message);

}  // namespace corvane::app
