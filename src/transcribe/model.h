// The Whisper model catalogue: which ggml models the program knows, where
// they live (the "models" folder of the data directory), and their download
// with progress events. Downloads run on an async worker and stream to disk;
// a second download of a model that is already downloading joins the first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/events.h"
#include "util/error.h"
#include "util/json.h"
#include "util/single_flight.h"

namespace corvane::transcribe::model {

struct WhisperModelInfo {
  std::string_view key;
  std::string_view label;
  std::string_view file_name;
  std::string_view size_label;
  // The file's SHA-1 as whisper.cpp's model list publishes it.
  std::string_view sha1;
};

// tiny, base, small, medium, in that order.
std::span<const WhisperModelInfo> catalogue();
// Exact, case-sensitive lookup.
const WhisperModelInfo* find_model(std::string_view key);

// The model host: $HF_ENDPOINT (default https://huggingface.co) followed by
// /ggerganov/whisper.cpp/resolve/main/, then the file name.
std::string download_url(const WhisperModelInfo& model);

struct WhisperModelStatus {
  std::string key;
  std::string label;
  std::string size_label;
  bool downloaded = false;
};
Json to_json(const WhisperModelStatus& status);

// Model downloads in progress, by target path: a second request for one
// waits for the first.
using RunningDownloads = util::SingleFlight<std::filesystem::path, Status>;

// Where models are downloaded to and where their progress is reported.
struct ModelDownloads {
  std::filesystem::path models_dir;
  RunningDownloads& running;
  protocol::EventSink& events;
};

bool is_model_downloaded(const std::filesystem::path& models_dir, std::string_view key);
// Every catalogue entry with its state; does not create the models folder.
std::vector<WhisperModelStatus> model_statuses(const std::filesystem::path& models_dir);

// The SHA-1 a download of `model` must have: the published one, unless
// CORVANE_MODEL_SHA1 ("tiny=<sha1>,base=<sha1>") pins another for its key,
// as a mirror that serves other builds of the files must.
std::string expected_sha1(const WhisperModelInfo& model);

// Downloads the model unless its file is already there, emitting
// "model-download-progress" as the whole-number percentage changes. A file
// whose SHA-1 is not the expected one is refused and removed.
Status download_model(const ModelDownloads& downloads, std::string_view key);
Status delete_model(const std::filesystem::path& models_dir, std::string_view key);

// Turns a running byte count into progress events: the percentage of the
// declared total, truncated, capped at 255, reported only when it changes.
class DownloadProgress {
 public:
  explicit DownloadProgress(std::uint64_t declared_total) : total_(declared_total) {}
  // The percentage to report after `bytes` more arrived, if it changed.
  std::optional<std::uint32_t> advance(std::uint64_t bytes);

 private:
  std::uint64_t total_;
  std::uint64_t count_ = 0;
  std::uint32_t last_ = 0;
};

}  // namespace corvane::transcribe::model
