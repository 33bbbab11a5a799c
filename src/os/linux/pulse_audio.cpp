// The audio I/O layer on PulseAudio (and PipeWire through pipewire-pulse),
// with libpulse's threaded main loop.
//
// Threads: see pulse_connection.h. The capture data and error callbacks run
// on the loop's own thread with the main-loop lock held; queries from the
// caller's thread take the lock and wait until their answer is in.
#include <pulse/pulseaudio.h>

#include <array>
#include <cstring>
#include <vector>

#include "os/linux/pulse_connection.h"
#include "platform/audio_io.h"

namespace corvane::platform {

namespace {

using pulse::Connection;
using pulse::Expected;
using pulse::MainLoopLock;
using pulse::signal_loop;

// Returned by PulseHost::name() as this host's identifier.
constexpr const char* kHostName = "pulse";
// Capture blocks of about this length. The server's own default for record
// streams is about 2 s, all of which a stop would lose; much shorter blocks
// cost wake-ups for nothing.
constexpr pa_usec_t kFragmentMicroseconds = 50'000;
// PipeWire's answer for the default sink when no sink exists.
constexpr const char* kUnresolvedDefaultSink = "@DEFAULT_SINK@";

// A null pointer from libpulse becomes nullopt, not an empty string, so a missing description
// stays apart from an empty one.
std::optional<std::string> optional_text(const char* text) {
  if (!text) return std::nullopt;
  return std::string(text);
}

// Keeps only channel count and rate; the device's sample format is dropped because capture always
// asks for float32 in connect().
StreamConfig config_of(const pa_sample_spec& format) { return {format.channels, format.rate}; }

// is_monitor marks a source that carries a sink's output; such sources are left out of
// input_devices and never returned as the default input.
struct SourceRecord {
  std::string name;
  std::optional<std::string> description;
  bool is_monitor = false;
  StreamConfig config;
};

// monitor_source names the source that carries this sink's output; build_capture_stream records
// from it for an output device. Empty when the server gave no name.
struct SinkRecord {
  std::string name;
  std::optional<std::string> description;
  std::string monitor_source;
  StreamConfig config;
};

// A null name becomes an empty string; monitor_of_sink holds a sink index only for monitor
// sources.
SourceRecord record_of(const pa_source_info& info) {
  return {info.name ? info.name : "", optional_text(info.description), info.monitor_of_sink != PA_INVALID_INDEX,
          config_of(info.sample_spec)};
}

SinkRecord record_of(const pa_sink_info& info) {
  return {info.name ? info.name : "", optional_text(info.description),
          info.monitor_source_name ? info.monitor_source_name : "", config_of(info.sample_spec)};
}

// Collects the entries of an introspection answer; `missing` is set when the
// server answered with an error (for a lookup by name: no such device).
template <class Record>
struct Collector {
  std::vector<Record> records;
  bool missing = false;

  template <class Info>
  static void on_entry(pa_context*, const Info* info, int end_of_list, void* user_data) {
    auto* self = static_cast<Collector*>(user_data);
    // A negative end_of_list is the server's error answer; find_one reads it as "not found",
    // list_all as a failure.
    if (end_of_list < 0) self->missing = true;
    // The closing call has end_of_list 1 and carries no entry, so only calls with 0 add a record.
    if (end_of_list == 0 && info) self->records.push_back(record_of(*info));
  }
};

// Each field stays empty when the server reported no default.
struct ServerDefaults {
  std::string sink;
  std::string source;
};

// build_capture_stream constructs it, connect() creates the stream corked and waits until it is
// ready, and start() uncorks it so data begins to flow into on_read.
class PulseCaptureStream final : public CaptureStream {
 public:
  PulseCaptureStream(std::shared_ptr<Connection> connection, StreamConfig config, CaptureDataCallback on_data,
                     CaptureErrorCallback on_error)
      : connection_(std::move(connection)),
        config_(config),
        frame_bytes_(static_cast<std::size_t>(config.channels) * sizeof(float)),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}

  ~PulseCaptureStream() override {
    // Nothing to release when pa_stream_new was never reached or failed; a stream created by a
    // connect that failed later is released below.
    if (!stream_) return;
    MainLoopLock lock(connection_->loop());
    // Clearing the callbacks under the lock, which the loop thread holds while running them, means
    // none can reach this object once it is gone.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  Expected<void> connect(const std::string& source) {
    pa_sample_spec format{PA_SAMPLE_FLOAT32LE, config_.sample_rate, static_cast<std::uint8_t>(config_.channels)};
    // partial_ holds one frame of kMaxChannels floats, so a larger channel count is refused here.
    if (!pa_sample_spec_valid(&format) || config_.channels > kMaxChannels) {
      return std::unexpected(std::string("Invalid sample format"));
    }
    pa_channel_map map;
    pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);

    // Held to the end of connect; pa_threaded_mainloop_wait below releases it while asleep so the
    // loop thread can make progress.
    MainLoopLock lock(connection_->loop());
    stream_ = pa_stream_new(connection_->context(), "Corvane capture", &format, &map);
    if (!stream_) return std::unexpected(connection_->last_error());
    // Registered before connecting so every state change of the connect below signals the wait
    // loop.
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);

    pa_buffer_attr attributes;
    // -1 leaves a field to the server; only fragsize matters for recording, the others being
    // playback fields.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // Example: at 48000 Hz and 2 channels of float32, 50 ms is 2400 frames of 8 bytes, 19200
    // bytes.
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMicroseconds, &format));
    // DONT_MOVE: when the device goes away the stream fails instead of being
    // moved by the server, which would make "system audio" the microphone.
    // NO_REMAP_CHANNELS: the device's channels arrive by position, whatever
    // their names, since they are averaged anyway.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                PA_STREAM_DONT_MOVE | PA_STREAM_NO_REMAP_CHANNELS);
    // START_CORKED keeps data from flowing until start(); ADJUST_LATENCY lets the server size the
    // device latency by fragsize.
    if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0) {
      return std::unexpected(connection_->last_error());
    }
    // on_state signals each change; FAILED or TERMINATED ends connect with the context's error
    // text.
    while (true) {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(connection_->last_error());
      pa_threaded_mainloop_wait(connection_->loop());
    }
    // Set only once ready, so on_state sends failures to on_error only after connect has returned;
    // earlier failures come back as connect's result.
    ready_ = true;
    return {};
  }

  // Uncorks the stream (cork 0) and waits for the server's reply; outcome stays 0 unless the reply
  // reports success.
  Expected<void> start() override {
    MainLoopLock lock(connection_->loop());
    struct Outcome {
      int success = 0;
    } outcome;
    pa_operation* operation = pa_stream_cork(
        stream_, 0,
        [](pa_stream*, int success, void* user_data) { static_cast<Outcome*>(user_data)->success = success; },
        &outcome);
    if (auto done = connection_->wait(operation); !done) return done;
    if (!outcome.success) return std::unexpected(connection_->last_error());
    return {};
  }

 private:
  static constexpr std::size_t kMaxChannels = PA_CHANNELS_MAX;

  // Runs on the loop thread with the lock held, so on_error_ is called there too.
  static void on_state(pa_stream* stream, void* user_data) {
    auto* self = static_cast<PulseCaptureStream*>(user_data);
    signal_loop(self->connection_->loop());
    if (self->ready_ && pa_stream_get_state(stream) == PA_STREAM_FAILED) {
      self->on_error_("Stream failed: " + self->connection_->last_error());
    }
  }

  // Blocks come in any size, down to a single frame, and may be holes
  // (no data): never rely on the requested fragment size.
  static void on_read(pa_stream* stream, std::size_t, void* user_data) {
    auto* self = static_cast<PulseCaptureStream*>(user_data);
    while (true) {
      // (size_t)-1 is libpulse's error value; it and 0 both end this round of draining.
      std::size_t readable = pa_stream_readable_size(stream);
      if (readable == 0 || readable == static_cast<std::size_t>(-1)) return;
      const void* data = nullptr;
      std::size_t size = 0;
      // A failed peek is reported once and ends the round without dropping.
      if (pa_stream_peek(stream, &data, &size) < 0) {
        self->on_error_("Failed to read from stream: " + self->connection_->last_error());
        return;
      }
      // Nothing was peeked, so pa_stream_drop must not follow.
      if (size == 0) return;
      if (data) {
        self->deliver(static_cast<const std::uint8_t*>(data), size);
      } else {
        // A hole stands for time that passed without samples; it is heard as
        // silence so that the microphone and system channels stay aligned.
        self->silence_.assign(size, 0);
        // Zero bytes are 0.0f; silence_ is reused across holes and only regrown when a hole is
        // larger.
        self->deliver(self->silence_.data(), size);
      }
      // Releases the peeked block; the loop then takes the next until nothing is readable.
      pa_stream_drop(stream);
    }
  }

  // Hands whole frames to the data callback. A frame split across two blocks
  // is completed in `partial_` first.
  void deliver(const std::uint8_t* bytes, std::size_t count) {
    auto* partial_bytes = reinterpret_cast<std::uint8_t*>(partial_.data());
    if (partial_size_ > 0) {
      // Takes only what the held frame still lacks, or the whole block when it is shorter.
      std::size_t taken = std::min(frame_bytes_ - partial_size_, count);
      std::memcpy(partial_bytes + partial_size_, bytes, taken);
      partial_size_ += taken;
      bytes += taken;
      count -= taken;
      // The block could not finish the frame; its bytes stay held for the next call.
      if (partial_size_ < frame_bytes_) return;
      on_data_(std::span<const float>(partial_.data(), config_.channels));
      partial_size_ = 0;
    }
    // Example: 2 channels (8-byte frames), 3 bytes held, a block of 10: 5 bytes finish the held
    // frame, whole is 5 / 8 * 8 = 0, and the last 5 bytes are held.
    std::size_t whole = count / frame_bytes_ * frame_bytes_;
    if (whole > 0) {
      // After bytes were taken for a partial frame the pointer may no longer sit on a float
      // boundary; the frames are then copied into misaligned_ first.
      if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(float) == 0) {
        // The span counts floats: 19200 bytes give 4800 floats, 2400 frames of 2 channels.
        on_data_(std::span<const float>(reinterpret_cast<const float*>(bytes), whole / sizeof(float)));
      } else {
        misaligned_.resize(whole / sizeof(float));
        std::memcpy(misaligned_.data(), bytes, whole);
        on_data_(std::span<const float>(misaligned_));
      }
    }
    // The remainder is under one frame, so it always fits in partial_.
    partial_size_ = count - whole;
    std::memcpy(partial_bytes, bytes + whole, partial_size_);
  }

  std::shared_ptr<Connection> connection_;
  StreamConfig config_;
  // One float per channel per frame, e.g. 8 bytes for 2 channels.
  std::size_t frame_bytes_;
  CaptureDataCallback on_data_;
  CaptureErrorCallback on_error_;
  // Owns the reference from pa_stream_new; the destructor disconnects and releases it.
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
  // Bytes of one frame split across blocks; partial_size_ counts how many are in.
  std::array<float, kMaxChannels> partial_{};
  std::size_t partial_size_ = 0;
  std::vector<std::uint8_t> silence_;
  std::vector<float> misaligned_;
};

// Each query takes the main-loop lock and blocks the caller's thread until the server has
// answered; each lookup is a separate request.
class PulseHost final : public AudioHost {
 public:
  explicit PulseHost(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

  std::string name() const override { return kHostName; }

  // Monitor sources are left out; system audio is reached through output_devices and the sink's
  // monitor instead.
  Expected<std::vector<AudioDeviceInfo>> input_devices() override {
    auto sources = list_sources();
    if (!sources) return std::unexpected(sources.error());
    std::vector<AudioDeviceInfo> devices;
    for (const auto& source : *sources) {
      if (!source.is_monitor) devices.push_back({source.name, source.description, DeviceDirection::Input});
    }
    return devices;
  }

  Expected<std::vector<AudioDeviceInfo>> output_devices() override {
    auto sinks = list_sinks();
    if (!sinks) return std::unexpected(sinks.error());
    std::vector<AudioDeviceInfo> devices;
    for (const auto& sink : *sinks) devices.push_back({sink.name, sink.description, DeviceDirection::Output});
    return devices;
  }

  Expected<std::optional<AudioDeviceInfo>> default_input_device() override {
    auto defaults = server_defaults();
    if (!defaults) return std::unexpected(defaults.error());
    // An empty name means the server reported no default source.
    if (defaults->source.empty()) return std::nullopt;
    auto source = find_source(defaults->source);
    if (!source) return std::unexpected(source.error());
    // A stock configuration may make a monitor the default source; a monitor
    // is never the microphone.
    if (!*source || (*source)->is_monitor) return std::nullopt;
    return AudioDeviceInfo{(*source)->name, (*source)->description, DeviceDirection::Input};
  }

  Expected<std::optional<AudioDeviceInfo>> default_output_device() override {
    auto defaults = server_defaults();
    if (!defaults) return std::unexpected(defaults.error());
    if (defaults->sink.empty() || defaults->sink == kUnresolvedDefaultSink) return std::nullopt;
    auto sink = find_sink(defaults->sink);
    if (!sink) return std::unexpected(sink.error());
    if (!*sink) return std::nullopt;
    return AudioDeviceInfo{(*sink)->name, (*sink)->description, DeviceDirection::Output};
  }

  // Looks the device up again by name, so a device removed since listing gives "No such device".
  Expected<StreamConfig> default_config(const AudioDeviceInfo& device) override {
    if (device.direction == DeviceDirection::Input) {
      auto source = find_source(device.name);
      if (!source) return std::unexpected(source.error());
      if (!*source) return std::unexpected("No such device: " + device.name);
      return (*source)->config;
    }
    auto sink = find_sink(device.name);
    if (!sink) return std::unexpected(sink.error());
    if (!*sink) return std::unexpected("No such device: " + device.name);
    return (*sink)->config;
  }

  // An output device is recorded through its sink's monitor source, an input device by its own
  // name. The returned stream is still corked until start().
  Expected<std::unique_ptr<CaptureStream>> build_capture_stream(const AudioDeviceInfo& device, StreamConfig config,
                                                                CaptureDataCallback on_data,
                                                                CaptureErrorCallback on_error) override {
    std::string source = device.name;
    if (device.direction == DeviceDirection::Output) {
      auto sink = find_sink(device.name);
      if (!sink) return std::unexpected(sink.error());
      if (!*sink || (*sink)->monitor_source.empty()) return std::unexpected("No such device: " + device.name);
      source = (*sink)->monitor_source;
    }
    auto stream = std::make_unique<PulseCaptureStream>(connection_, config, std::move(on_data), std::move(on_error));
    // On failure the stream's destructor disconnects and frees whatever pa_stream was created.
    if (auto connected = stream->connect(source); !connected) return std::unexpected(connected.error());
    return std::unique_ptr<CaptureStream>(std::move(stream));
  }

 private:
  // Runs one introspection query and gathers its entries. `query` starts the
  // operation with the collector's callback and user data.
  template <class Record, class Info, class Query>
  Expected<Collector<Record>> collect(Query query) {
    // The collector lives on this frame and is written by on_entry on the loop thread while wait
    // sleeps.
    Collector<Record> collector;
    MainLoopLock lock(connection_->loop());
    // query receives on_entry for Info and the collector's address, and returns the operation that
    // wait follows to its end.
    auto done = connection_->wait(query(Collector<Record>::template on_entry<Info>, &collector));
    if (!done) return std::unexpected(done.error());
    return collector;
  }

  template <class Record, class Info, class Query>
  Expected<std::vector<Record>> list_all(Query query) {
    auto collected = collect<Record, Info>(query);
    if (!collected) return std::unexpected(collected.error());
    // In a listing an error answer is a failure, unlike in find_one.
    if (collected->missing) return std::unexpected(connection_->last_error());
    return std::move(collected->records);
  }

  template <class Record, class Info, class Query>
  Expected<std::optional<Record>> find_one(Query query) {
    auto collected = collect<Record, Info>(query);
    if (!collected) return std::unexpected(collected.error());
    // No entries covers both an error answer and an empty one; both mean no such device.
    if (collected->records.empty()) return std::nullopt;
    return std::move(collected->records.front());
  }

  Expected<std::vector<SourceRecord>> list_sources() {
    // The generic lambda takes on_entry<pa_source_info> as the callback libpulse expects for
    // source listings.
    return list_all<SourceRecord, pa_source_info>([this](auto callback, void* user_data) {
      return pa_context_get_source_info_list(connection_->context(), callback, user_data);
    });
  }

  Expected<std::vector<SinkRecord>> list_sinks() {
    return list_all<SinkRecord, pa_sink_info>([this](auto callback, void* user_data) {
      return pa_context_get_sink_info_list(connection_->context(), callback, user_data);
    });
  }

  Expected<std::optional<SourceRecord>> find_source(const std::string& name) {
    // name is captured by reference; the lambda runs within this call only.
    return find_one<SourceRecord, pa_source_info>([this, &name](auto callback, void* user_data) {
      return pa_context_get_source_info_by_name(connection_->context(), name.c_str(), callback, user_data);
    });
  }

  Expected<std::optional<SinkRecord>> find_sink(const std::string& name) {
    return find_one<SinkRecord, pa_sink_info>([this, &name](auto callback, void* user_data) {
      return pa_context_get_sink_info_by_name(connection_->context(), name.c_str(), callback, user_data);
    });
  }

  Expected<ServerDefaults> server_defaults() {
    ServerDefaults defaults;
    MainLoopLock lock(connection_->loop());
    auto done = connection_->wait(pa_context_get_server_info(
        connection_->context(),
        [](pa_context*, const pa_server_info* info, void* user_data) {
          auto* out = static_cast<ServerDefaults*>(user_data);
          // info is null when the query failed; the fields then stay empty, which callers read as
          // no default.
          if (!info) return;
          if (info->default_sink_name) out->sink = info->default_sink_name;
          if (info->default_source_name) out->source = info->default_source_name;
        },
        &defaults));
    if (!done) return std::unexpected(done.error());
    return defaults;
  }

  // Shared with each stream built here, so the connection stays open while any stream lives.
  std::shared_ptr<Connection> connection_;
};

}  // namespace

// Each call opens a new server connection; a failure carries the server's own text after a fixed
// prefix.
Expected<std::shared_ptr<AudioHost>> connect_default_audio_host() {
  auto connection = Connection::open();
  if (!connection) return std::unexpected("Failed to connect to PulseAudio: " + connection.error());
  return std::shared_ptr<AudioHost>(std::make_shared<PulseHost>(std::move(*connection)));
}

}  // namespace corvane::platform
