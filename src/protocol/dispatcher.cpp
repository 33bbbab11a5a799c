// dispatch() runs on whichever thread delivers requests (the GTK main thread
// or the console's reader); async handlers run on the async pool, long ones
// on the long pool.
#include "protocol/dispatcher.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/json_writer.h"
#include "util/log.h"

namespace corvane::protocol {

namespace {

// Words for the declared type in the "expected …" half of an argument error. The last return only
// covers a value outside the four enumerators.
const char* type_word(ArgType type) {
  switch (type) {
    case ArgType::Text: return "a string";
    case ArgType::Integer: return "an integer";
    case ArgType::Boolean: return "a boolean";
    case ArgType::Object: return "an object";
  }
  return "a value";
}

// Integer accepts signed values and unsigned ones up to INT64_MAX, so Args::integer can read any
// accepted value as int64 without wrapping. For example, 9223372036854775808 arrives unsigned and
// fails, while -1 passes. A number parsed as floating point, even 1.0, is not an integer here.
bool has_type(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::Text: return value.is_string();
    case ArgType::Boolean: return value.is_boolean();
    case ArgType::Object: return value.is_object();
    case ArgType::Integer:
      return value.is_number_integer() && (value.is_number_unsigned() ? value.get<std::uint64_t>() <= INT64_MAX : true);
  }
  return false;
}

// The "out of range" wording is reached only for an integer that has_type rejected, which means an
// unsigned value above INT64_MAX. Otherwise the JSON type name gets an article, so an array reads
// "an array" and null reads "a null". The default lets the top-level object check never say "out
// of range".
std::string json_type_word(const Json& value, ArgType wanted = ArgType::Text) {
  if (value.is_number_integer() && wanted == ArgType::Integer) return "an integer out of range";
  std::string_view name = value.type_name();
  bool vowel = !name.empty() && std::string_view("aeiou").find(name.front()) != std::string_view::npos;
  return fmt::format("{} {}", vowel ? "an" : "a", name);
}

// A handler reading a name it did not declare is a wiring mistake; it gets
// an empty value and the log says which, instead of the process crashing.
const Json& undeclared(std::string_view name) {
  // A default-constructed value, which is null, kept static so object() can return a reference to
  // it.
  static const Json kEmpty;
  log::error("corvane::protocol::dispatcher", "argument `{}` read but not declared by its command", name);
  return kEmpty;
}

}  // namespace

// A null member counts as absent, so an optional argument sent as null reads as nullopt. Arguments
// that are not an object (null when the request had none) find nothing for any name.
const Json* Args::find(std::string_view name) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(name);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Args::text(std::string_view name) const {
  const Json* value = find(name);
  // The comma operator logs the bad read and then yields the empty default. The integer and
  // boolean readers fall back to 0 and false the same way.
  return value && value->is_string() ? value->get<std::string>() : (undeclared(name), std::string());
}
std::int64_t Args::integer(std::string_view name) const {
  const Json* value = find(name);
  return value && value->is_number_integer() ? value->get<std::int64_t>() : (undeclared(name), 0);
}
bool Args::boolean(std::string_view name) const {
  const Json* value = find(name);
  return value && value->is_boolean() ? value->get<bool>() : (undeclared(name), false);
}

const Json& Args::object(std::string_view name) const {
  const Json* value = find(name);
  return value && value->is_object() ? *value : undeclared(name);
}

std::optional<std::string> Args::optional_text(std::string_view name) const {
  // Unlike text(), this does not check the type: a present value is read as a string because
  // check_arguments has already confirmed it.
  if (auto value = find(name)) return value->get<std::string>();
  return std::nullopt;
}

std::optional<std::int64_t> Args::optional_integer(std::string_view name) const {
  if (auto value = find(name)) return value->get<std::int64_t>();
  return std::nullopt;
}

std::optional<bool> Args::optional_boolean(std::string_view name) const {
  if (auto value = find(name)) return value->get<bool>();
  return std::nullopt;
}

// Declared arguments are checked in declaration order, and the first failure is returned. For
// example, an integer `limit` sent as "5" gives "invalid args `limit` for command `c`: expected an
// integer, got a string". Null arguments make every declared one absent, so with none only
// all-optional commands pass.
Status check_arguments(const Command& command, const Json& args) {
  if (!args.is_null() && !args.is_object()) {
    return fail(AppError::general(
        fmt::format("invalid args for command {}: expected an object, got {}", command.name, json_type_word(args))));
  }
  for (const auto& declared : command.args) {
    auto it = args.is_object() ? args.find(declared.name) : args.end();
    bool absent = !args.is_object() || it == args.end() || it->is_null();
    if (absent) {
      if (declared.optional) continue;
      return fail(AppError::general(fmt::format("invalid args `{}` for command `{}`: missing required key {}",
                                                declared.name, command.name, declared.name)));
    }
    if (!has_type(*it, declared.type)) {
      return fail(
          AppError::general(fmt::format("invalid args `{}` for command `{}`: expected {}, got {}", declared.name,
                                        command.name, type_word(declared.type), json_type_word(*it, declared.type))));
    }
  }
  return {};
}

Reply reply_from(Result<Json> result) {
  if (result) return {true, std::move(*result)};
  return {false, Json(result.error().display())};
}

namespace {

// A written handler, when set, is used instead of `handler`. Its text travels in `written` with
// `value` null, and its failure takes the same path as a plain handler's.
Reply run_handler(const Command& command, const Args& args) {
  if (!command.written_handler) return reply_from(command.handler(args));
  auto written = command.written_handler(args);
  if (!written) return reply_from(fail(written.error()));
  return {true, Json(), std::move(written->text)};
}

}  // namespace

// Meant to be called once per reply, since the written text is moved out. Values are dumped
// compactly (indent -1), and invalid UTF-8 is replaced instead of throwing.
std::string take_value_text(Reply& reply, bool ensure_ascii) {
  if (reply.written) {
    std::string text = std::move(*reply.written);
    // Two returns, not a conditional: that would copy `text` (megabytes for
    // a big reply) where a return of it by name moves it.
    if (ensure_ascii) return util::ascii_escaped(std::move(text));
    return text;
  }
  return reply.value.dump(-1, ' ', ensure_ascii, Json::error_handler_t::replace);
}

std::string unknown_command_text(std::string_view name) { return fmt::format("Command {} not found", name); }

void Dispatcher::add(Command command) {
  auto name = command.name;
  if (!commands_.try_emplace(name, std::make_shared<const Command>(std::move(command))).second) {
    log::error("corvane::protocol::dispatcher", "command {} registered twice; the first stays", name);
  }
}

bool Dispatcher::knows(std::string_view name) const { return commands_.contains(std::string(name)); }

std::vector<const Command*> Dispatcher::commands() const {
  std::vector<const Command*> all;
  all.reserve(commands_.size());
  for (const auto& [name, command] : commands_) all.push_back(command.get());
  // The map's iteration order is unspecified, so the list is sorted by name. The pointers stay
  // valid while the dispatcher holds the commands.
  std::ranges::sort(all, {}, &Command::name);
  return all;
}

bool Dispatcher::dispatch(std::string_view name, const Json& args, Responder respond) {
  auto it = commands_.find(std::string(name));
  if (it == commands_.end()) return false;
  // The task holds the command itself; what its handler captured belongs to
  // the owner of the pools, which finish their tasks before the rest goes.
  std::shared_ptr<const Command> shared = it->second;

  // `args` is captured by copy so a task queued on a pool does not depend on the caller's JSON,
  // which may be gone when the task runs.
  auto run = [shared, args, respond = std::move(respond)] {
    const Command& command = *shared;
    // Arguments that fail the checks are answered with the error, and the handler is never called.
    if (auto checked = check_arguments(command, args); !checked) {
      respond(reply_from(fail(checked.error())));
      return;
    }
    Reply reply{false, Json()};
    try {
      reply = run_handler(command, Args(args));
    } catch (const std::exception& e) {
      // Handlers report failures as values; an exception here is a bug, but
      // the page must still get an answer.
      log::error("corvane::protocol::dispatcher", "{} threw: {}", command.name, e.what());
      reply = reply_from(fail(AppError::general(fmt::format("Internal error in {}: {}", command.name, e.what()))));
    }
    respond(std::move(reply));
  };

  // Sync runs on the calling thread, so respond has been called before dispatch returns. Async and
  // long commands answer later from a pool thread, and the responder must cope with that.
  switch (shared->mode) {
    case RunMode::Sync: run(); break;
    case RunMode::Async: async_pool_.post(std::move(run)); break;
    case RunMode::Long: long_pool_.post(std::move(run)); break;
  }
  return true;
}

}  // namespace corvane::protocol
