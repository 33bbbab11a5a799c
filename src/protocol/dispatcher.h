// The command table and the dispatcher. Each command declares its arguments;
// the dispatcher checks them strictly before the handler runs, then runs the
// handler on the calling thread (sync), on the async pool (async) or on the
// pool for long jobs (long). Handlers carry what they use in their captures:
// the protocol knows no subsystem.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/error.h"
#include "util/json.h"
#include "util/task_pool.h"

namespace corvane::protocol {

// Long: an asynchronous command that may run for minutes (a download, a
// transcription); it gets a pool of its own so short commands still answer.
enum class RunMode { Sync, Async, Long };
enum class ArgType { Text, Integer, Boolean, Object };

struct ArgSpec {
  std::string name;  // camelCase, as the page sends it
  ArgType type;
  bool optional = false;  // optional arguments may also be null
};

// Arguments that have passed the command's checks: readers do not fail.
class Args {
 public:
  explicit Args(const Json& object) : object_(object) {}
  std::string text(std::string_view name) const;
  std::int64_t integer(std::string_view name) const;
  bool boolean(std::string_view name) const;
  std::optional<std::string> optional_text(std::string_view name) const;
  std::optional<std::int64_t> optional_integer(std::string_view name) const;
  std::optional<bool> optional_boolean(std::string_view name) const;
  // A JSON object argument, its own fields still unchecked.
  const Json& object(std::string_view name) const;

 private:
  const Json* find(std::string_view name) const;
  const Json& object_;
};

using Handler = std::function<Result<Json>(const Args&)>;

// A result already written as JSON text (by a JsonWriter), for replies whose
// tree would cost more than the rows they are written from.
struct WrittenJson {
  std::string text;
};
using WrittenHandler = std::function<Result<WrittenJson>(const Args&)>;

struct Command {
  std::string name;
  RunMode mode;
  std::vector<ArgSpec> args;
  Handler handler;
  // Set instead of `handler` by commands that write their result as text.
  WrittenHandler written_handler = {};
};

// What a request answers: a result, or the error text the page shows.
struct Reply {
  bool ok;
  Json value;  // the result, or the error text as a JSON string
  // The result as JSON text, when the command wrote it (`value` is then null).
  std::optional<std::string> written = std::nullopt;
};
using Responder = std::function<void(Reply)>;

Reply reply_from(Result<Json> result);

// The reply's result or error as JSON text: what Json::dump (with or without
// ensure_ascii, invalid UTF-8 replaced) writes. Takes the written text
// rather than copying it.
std::string take_value_text(Reply& reply, bool ensure_ascii);

// The checks the dispatcher makes before a handler runs: the arguments must be
// a JSON object (or absent), and every declared argument present (unless
// optional) with its declared type. Unknown keys are ignored.
Status check_arguments(const Command& command, const Json& args);

class Dispatcher {
 public:
  // The pools must outlive the dispatcher: its queued tasks run there.
  Dispatcher(util::TaskPool& async_pool, util::TaskPool& long_pool) : async_pool_(async_pool), long_pool_(long_pool) {}

  void add(Command command);
  bool knows(std::string_view name) const;
  // The registered commands in name order, as the protocol description lists them.
  std::vector<const Command*> commands() const;

  // Handles one request. Returns false (and does not answer) when no command
  // has that exact name. A sync command has answered before this returns.
  bool dispatch(std::string_view name, const Json& args, Responder respond);

 private:
  util::TaskPool& async_pool_;
  util::TaskPool& long_pool_;
  // Shared with the tasks that run them, so a task still queued or running
  // when the dispatcher goes keeps its command alive.
  std::unordered_map<std::string, std::shared_ptr<const Command>> commands_;
};

std::string unknown_command_text(std::string_view name);

}  // namespace corvane::protocol
