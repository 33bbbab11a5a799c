// The server runs on its own thread with its own GLib main context, so
// serving never waits for the window thread. Requests only read files.
#include "shell/gtk/recordings_server.h"

#include <fmt/format.h>
#include <libsoup/soup.h>
#include <sys/random.h>

#include <algorithm>
#include <future>
#include <list>
#include <optional>
#include <string_view>
#include <tuple>

#include "platform/byte_range.h"
#include "shell/gtk/assets.h"
#include "util/log.h"

namespace corvane::gtk {

namespace {

constexpr const char* kLogTarget = "corvane::shell::recordings_server";

// Reads 24 bytes from the kernel's random source, retrying on interrupted and short reads, and
// spells them as 48 lowercase hex characters (a byte of 10 becomes "0a"); the result is the first
// path segment every request must carry.
std::expected<std::string, std::string> random_token() {
  unsigned char bytes[24];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("no random bytes for the token: {}", g_strerror(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  std::string token;
  for (unsigned char byte : bytes) token += fmt::format("{:02x}", byte);
  return token;
}

// Compares every byte of equal-length inputs before answering, so the time taken does not depend
// on where the first difference lies; different lengths return false at once.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

// An accepted connection, from its acceptance until libsoup lets it go.
struct OpenConnection {
  // The key find_connection matches on; this struct takes no reference of its own.
  GSocket* socket;
  // True between requests; make_room only shuts connections in this state.
  bool waiting_for_request = true;
};

struct RecordingsServer::State {
  std::filesystem::path root;  // real path of the recordings folder
  std::string token;
  RecordingsServer::Limits limits;
  std::string host;  // what the Host header must say: 127.0.0.1:<port>
  SoupServer* server = nullptr;
  GSocketService* listener = nullptr;
  // A connection moves to the back when it finishes a request, so the front holds the ones idle
  // longest.
  std::list<OpenConnection> connections;  // oldest first
};

namespace {

using State = RecordingsServer::State;

// A status other than OK leaves `file` empty, and the request is answered with that status alone.
struct Target {
  guint status = SOUP_STATUS_OK;
  std::filesystem::path file;
};

// Which file a request path names, or the status that refuses it.
Target resolve(const State& state, std::string_view encoded_path) {
  // With token t, "/t/a/b.ogg" leaves "a/b.ogg" to decode, while "/t" or "/x/a.ogg" get 404, so a
  // wrong token looks like a missing file.
  std::string prefix = "/" + state.token + "/";
  if (encoded_path.size() < prefix.size() || !same_text(encoded_path.substr(0, prefix.size()), prefix)) {
    return {SOUP_STATUS_NOT_FOUND};
  }
  std::string rest(encoded_path.substr(prefix.size()));
  // Decoding happens after the token check, so %2F in the rest becomes a separator; a null result,
  // for an escape GLib cannot decode, answers 400.
  char* decoded = g_uri_unescape_string(rest.c_str(), nullptr);
  if (!decoded) return {SOUP_STATUS_BAD_REQUEST};
  std::filesystem::path named(decoded);
  g_free(decoded);
  if (named.empty()) return {SOUP_STATUS_NOT_FOUND};
  // ".." components are refused outright, before any file system lookup.
  for (const auto& part : named) {
    if (part == "..") return {SOUP_STATUS_FORBIDDEN};
  }
  // A rest that decodes to an absolute path is kept as it is; the containment check below still
  // decides.
  if (named.is_relative()) named = state.root / named;

  std::error_code error;
  // canonical also resolves symlinks, and it fails for a missing file, which then answers 404.
  auto real = std::filesystem::canonical(named, error);
  if (error) return {SOUP_STATUS_NOT_FOUND};
  // The root's components must be a prefix of the resolved path's, with at least one more. With
  // root /r, /r/a.ogg passes; /r itself and /rx/a.ogg (rx differs from r) are forbidden.
  auto [root_end, real_it] = std::mismatch(state.root.begin(), state.root.end(), real.begin(), real.end());
  if (root_end != state.root.end() || real_it == real.end()) return {SOUP_STATUS_FORBIDDEN};
  // Directories and other non-regular files inside the root answer 404.
  if (!std::filesystem::is_regular_file(real, error)) return {SOUP_STATUS_NOT_FOUND};
  return {SOUP_STATUS_OK, real};
}

void respond(SoupServerMessage* message, const State& state) {
  const char* method = soup_server_message_get_method(message);
  bool head = g_strcmp0(method, SOUP_METHOD_HEAD) == 0;
  // Checks run in order: the method first (405), then Host (403), then the path's own status.
  if (!head && g_strcmp0(method, SOUP_METHOD_GET) != 0) {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
  const char* host = soup_message_headers_get_one(request, "Host");
  if (!host || state.host != host) {
    soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
    return;
  }
  Target target = resolve(state, g_uri_get_path(soup_server_message_get_uri(message)));
  if (target.status != SOUP_STATUS_OK) {
    soup_server_message_set_status(message, target.status, nullptr);
    return;
  }

  GError* error = nullptr;
  // The file is mapped read-only instead of read; the GBytes taken from it keeps the mapping alive
  // after the GMappedFile reference is dropped.
  GMappedFile* mapped = g_mapped_file_new(target.file.c_str(), FALSE, &error);
  if (!mapped) {
    log::warn(kLogTarget, "cannot open {}: {}", target.file.string(), error->message);
    g_error_free(error);
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  GBytes* whole = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  auto total = static_cast<goffset>(g_bytes_get_size(whole));

  SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
  std::string type = content_type_for(target.file.filename().string());
  soup_message_headers_set_content_type(response, type.c_str(), nullptr);
  soup_message_headers_replace(response, "Accept-Ranges", "bytes");
  soup_message_headers_replace(response, "Cache-Control", "no-store");

  // The defaults describe the whole file: a total of 1000 gives 0..999 with status 200.
  goffset start = 0;
  goffset end = total - 1;
  guint status = SOUP_STATUS_OK;
  if (const char* range = soup_message_headers_get_one(request, "Range")) {
    auto asked = platform::parse_range(range, total);
    if (asked.unsatisfiable) {
      soup_message_headers_replace(response, "Content-Range", fmt::format("bytes */{}", total).c_str());
      soup_server_message_set_status(message, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
      g_bytes_unref(whole);
      return;
    }
    if (asked.range) {
      std::tie(start, end) = *asked.range;
      status = SOUP_STATUS_PARTIAL_CONTENT;
      soup_message_headers_replace(response, "Content-Range", fmt::format("bytes {}-{}/{}", start, end, total).c_str());
    } else {
      // libsoup would answer a Range of its own on a 200; the whole file is meant.
      soup_message_headers_remove(request, "Range");
    }
  }

  // For 100..199 this is 100; an empty file gives 0 and no body.
  goffset length = total == 0 ? 0 : end - start + 1;
  soup_message_headers_set_content_length(response, length);
  // HEAD gets the same headers, Content-Length included, but no body; the body is a sub-range
  // sharing the mapped bytes.
  if (!head && length > 0) {
    GBytes* part = g_bytes_new_from_bytes(whole, static_cast<gsize>(start), static_cast<gsize>(length));
    soup_message_body_append_bytes(soup_server_message_get_response_body(message), part);
    g_bytes_unref(part);
  }
  g_bytes_unref(whole);
  soup_server_message_set_status(message, status, nullptr);
}

guint seconds(std::chrono::seconds limit) { return static_cast<guint>(limit.count()); }

// Linear search by socket pointer; the list never holds more than max_connections entries, because
// accept_connection only adds after make_room.
std::list<OpenConnection>::iterator find_connection(State& state, GSocket* socket) {
  return std::find_if(state.connections.begin(), state.connections.end(),
                      [socket](const OpenConnection& open) { return open.socket == socket; });
}

// A socket's timeout ends every wait on it (for a request, or for the client
// to take more of an answer), and libsoup then drops the connection.
void on_request_read(SoupServer*, SoupServerMessage* message, gpointer data) {
  auto& state = *static_cast<State*>(data);
  GSocket* socket = soup_server_message_get_socket(message);
  if (!socket) return;
  // Once a request is read, the connection counts as busy, and idle_timeout bounds each wait while
  // the answer is sent.
  g_socket_set_timeout(socket, seconds(state.limits.idle_timeout));
  if (auto open = find_connection(state, socket); open != state.connections.end()) open->waiting_for_request = false;
}

void on_request_finished(SoupServer*, SoupServerMessage* message, gpointer data) {
  auto& state = *static_cast<State*>(data);
  GSocket* socket = soup_server_message_get_socket(message);
  if (!socket) return;
  // Back to waiting: request_timeout again bounds the wait for the next request on a kept-alive
  // connection, and the connection moves to the back as the newest idle one.
  g_socket_set_timeout(socket, seconds(state.limits.request_timeout));
  auto open = find_connection(state, socket);
  if (open == state.connections.end()) return;
  open->waiting_for_request = true;
  state.connections.splice(state.connections.end(), state.connections, open);
}

// Frees a place for a new connection: the oldest one still waiting for a
// request is shut, and libsoup drops it on its next read. False when every
// connection is busy answering.
bool make_room(State& state) {
  // Suppose max_connections is 4 with four open: if three are answering and one is waiting, that
  // one is shut; if all four are answering, the newcomer is closed.
  if (state.connections.size() < state.limits.max_connections) return true;
  auto idle = std::find_if(state.connections.begin(), state.connections.end(),
                           [](const OpenConnection& open) { return open.waiting_for_request; });
  if (idle == state.connections.end()) return false;
  g_socket_shutdown(idle->socket, TRUE, TRUE, nullptr);
  // It is erased here at once; the weak-reference callback later finds nothing to remove.
  state.connections.erase(idle);
  return true;
}

// Carries what the weak-reference callback needs to find the entry once the connection object is
// finalized; that callback deletes it.
struct Forget {
  State* state;
  GSocket* socket;
};

gboolean accept_connection(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto& state = *static_cast<State*>(data);
  GSocket* socket = g_socket_connection_get_socket(connection);
  // A refused connection is closed at once; returning TRUE marks the incoming connection as
  // handled either way.
  if (!make_room(state)) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  // Until its first request is read, a connection waits at most request_timeout.
  g_socket_set_timeout(socket, seconds(state.limits.request_timeout));
  state.connections.push_back({socket});
  // The connection object goes when libsoup has finished with it.
  g_object_weak_ref(
      G_OBJECT(connection),
      +[](gpointer forget, GObject*) {
        auto* gone = static_cast<Forget*>(forget);
        if (auto open = find_connection(*gone->state, gone->socket); open != gone->state->connections.end()) {
          gone->state->connections.erase(open);
        }
        delete gone;
      },
      new Forget{&state, socket});
  GError* error = nullptr;
  GSocketAddress* local = g_socket_connection_get_local_address(connection, nullptr);
  GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr);
  // libsoup takes over the stream from here; a failure is only logged, and the list entry goes
  // when the connection object is finalized.
  if (!soup_server_accept_iostream(state.server, G_IO_STREAM(connection), local, remote, &error)) {
    log::warn(kLogTarget, "could not accept a connection: {}", error->message);
    g_error_free(error);
  }
  if (local) g_object_unref(local);
  if (remote) g_object_unref(remote);
  return TRUE;
}

// Listens on 127.0.0.1 at a free port, accepting on the calling thread's
// default context; the port, or why not.
std::expected<unsigned, std::string> listen_on_loopback(State& state) {
  state.listener = g_socket_service_new();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the kernel choose a free port; `bound` reports the one it chose.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  GSocketAddress* bound = nullptr;
  GError* error = nullptr;
  gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(state.listener), address, G_SOCKET_TYPE_STREAM,
                                                 G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
  g_object_unref(address);
  if (!added) {
    std::string reason = fmt::format("cannot listen on the loopback interface: {}", error->message);
    g_error_free(error);
    g_object_unref(state.listener);
    state.listener = nullptr;
    return std::unexpected(reason);
  }
  auto port = static_cast<unsigned>(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)));
  g_object_unref(bound);
  // The handler gets `state`, which the server's unique_ptr owns for as long as the thread runs.
  g_signal_connect(state.listener, "incoming", G_CALLBACK(accept_connection), &state);
  g_socket_service_start(state.listener);
  return port;
}

}  // namespace

std::expected<std::unique_ptr<RecordingsServer>, std::string> RecordingsServer::start(
    const std::filesystem::path& recordings_dir, Limits limits) {
  std::error_code error;
  // The folder is resolved once here, so resolve() compares against a canonical root; a missing
  // folder fails start.
  auto root = std::filesystem::canonical(recordings_dir, error);
  if (error) return std::unexpected(fmt::format("cannot resolve {}: {}", recordings_dir.string(), error.message()));
  auto token = random_token();
  if (!token) return std::unexpected(token.error());

  std::unique_ptr<RecordingsServer> server(new RecordingsServer());
  server->state_ = std::make_unique<State>(State{root, *token, limits});
  // A private context and loop: the new thread pushes this context as its thread default, so the
  // server's sources attach here and not to the window thread's default context.
  server->context_ = g_main_context_new();
  server->loop_ = g_main_loop_new(server->context_, FALSE);

  // start blocks on this until the thread has either bound the port or failed, so the port is
  // known before start returns.
  std::promise<std::expected<unsigned, std::string>> listening;
  auto started = listening.get_future();
  State* state = server->state_.get();
  GMainContext* context = server->context_;
  GMainLoop* loop = server->loop_;
  // The promise lives on start's stack; the thread only touches it before start's get() returns.
  server->thread_ = std::thread([state, context, loop, &listening] {
    g_main_context_push_thread_default(context);
    // A handler with a null path receives every request; respond does all the checks.
    state->server = soup_server_new("server-header", "corvane", nullptr);
    soup_server_add_handler(
        state->server, nullptr,
        +[](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
          respond(message, *static_cast<State*>(data));
        },
        state, nullptr);
    g_signal_connect(state->server, "request-read", G_CALLBACK(on_request_read), state);
    g_signal_connect(state->server, "request-finished", G_CALLBACK(on_request_finished), state);
    auto port = listen_on_loopback(*state);
    if (!port) {
      listening.set_value(std::unexpected(port.error()));
      g_object_unref(state->server);
      state->server = nullptr;
      g_main_context_pop_thread_default(context);
      return;
    }
    // This is set before the loop runs, so every request matches against the final host.
    state->host = fmt::format("127.0.0.1:{}", *port);
    listening.set_value(*port);
    // Runs until the destructor's quit. Teardown then happens on this thread: the listener is
    // stopped first so no new connections arrive, then libsoup's open connections are dropped.
    g_main_loop_run(loop);
    g_socket_service_stop(state->listener);
    g_socket_listener_close(G_SOCKET_LISTENER(state->listener));
    g_object_unref(state->listener);
    state->listener = nullptr;
    soup_server_disconnect(state->server);
    g_object_unref(state->server);
    state->server = nullptr;
    g_main_context_pop_thread_default(context);
  });

  auto port = started.get();
  if (!port) return std::unexpected(port.error());  // the thread has ended; the destructor joins it
  server->port_ = *port;
  log::info(kLogTarget, "serving recordings on {}", server->origin());
  return server;
}

RecordingsServer::~RecordingsServer() {
  if (loop_) {
    // Quits the loop through its own context, where the server thread runs it; if start failed,
    // the thread has already returned and the join below returns at once.
    g_main_context_invoke(
        context_,
        +[](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  if (thread_.joinable()) thread_.join();
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
}

std::string RecordingsServer::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::string RecordingsServer::base_url() const { return origin() + "/" + state_->token + "/"; }

}  // namespace corvane::gtk
