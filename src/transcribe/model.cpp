// Runs on the calling thread: the async worker of a download_model command or
// of a transcription, or the event loop for the quick file checks.
#include "transcribe/model.h"

#include <array>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>

#include "platform/digest.h"
#include "platform/files.h"
#include "platform/http.h"
#include "util/log.h"

namespace corvane::transcribe::model {

namespace {

constexpr std::string_view kTarget = "corvane::transcribe::model";
constexpr std::string_view kDefaultEndpoint = "https://huggingface.co";
constexpr std::string_view kRepositoryPath = "/ggerganov/whisper.cpp/resolve/main/";

// Order here is the order catalogue() and model_statuses() return. find_model hands out pointers
// into this array, which lives for the whole program. Each entry's sha1 is what expected_sha1
// falls back to.
constexpr std::array<WhisperModelInfo, 4> kCatalogue{{
    {"tiny", "Tiny", "ggml-tiny.bin", "~75 MB", "bd577a113a864445d4c299885e0cb97d4ba92b5f"},
    {"base", "Base", "ggml-base.bin", "~142 MB", "465707469ff3a37a2b9b8d8f89f2f99de7299dac"},
    {"small", "Small", "ggml-small.bin", "~466 MB", "55356645c2b361a969dfd0ef2c5a50d530afd8d5"},
    {"medium", "Medium", "ggml-medium.bin", "~1.5 GB", "fd9727b6e1217c2f614f9b698455c4ffd82463b4"},
}};

AppError unknown_key(std::string_view key) { return AppError::general("Unknown model key: " + std::string(key)); }

AppError io_error(const std::error_code& error) { return AppError::io(os_error_text(error)); }

// With the error_code overload, a path whose existence cannot be checked counts as absent instead
// of throwing.
bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The .tmp file of a download; closed (and its handle given back) on every path.
class PartFile {
 public:
  // path_ is set only once the file opened, so discard() removes only a file this object created.
  Status open(const std::filesystem::path& path) {
    auto opened = platform::File::open(path, platform::File::Access::CreateForWriting);
    if (!opened) return fail(io_error(opened.error()));
    file_ = std::move(*opened);
    path_ = path;
    return {};
  }

  // The hash is updated only after the write succeeded, so the digest covers exactly the bytes
  // written to disk.
  Status write_all(std::string_view bytes) {
    if (auto written = file_.write_all(bytes); !written) return fail(io_error(written.error()));
    hash_.update(bytes);
    return {};
  }

  std::string sha1() { return hash_.hex(); }

  // A file that is not what it claims to be is not kept, not even to resume.
  void discard() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  // Flushes to the disk before closing, so the rename that follows never
  // publishes a model whose bytes a crash could still lose.
  Status close() {
    if (auto synced = file_.sync_data(); !synced) return fail(io_error(synced.error()));
    if (auto closed = file_.close(); !closed) return fail(io_error(closed.error()));
    return {};
  }

 private:
  platform::File file_;
  std::filesystem::path path_;
  platform::Sha1 hash_;
};

// Streams the body into target + ".tmp" and renames it into place only after close() synced it and
// its SHA-1 matched, so the model's own name only ever holds a whole, verified file. Only a hash
// mismatch removes the .tmp file.
Status fetch(protocol::EventSink& events, const WhisperModelInfo& model, const std::filesystem::path& target) {
  std::error_code error;
  // The models folder is first created here; model_statuses only reads it.
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return fail(io_error(error));

  std::string url = download_url(model);
  log::info(kTarget, "Downloading Whisper model {} from {}", model.key, url);
  auto response = platform::http_get(url);
  if (!response) return fail(AppError::general("Model download request failed: " + response.error()));
  // An error page must never end up under the model's name.
  if (!response->is_success()) {
    return fail(AppError::general("Model download request failed: server answered " + response->status_text()));
  }

  std::filesystem::path part = target;
  part += ".tmp";
  PartFile file;
  CORVANE_CHECK(file.open(part));
  // A response with no declared length gives a total of 0, for which advance() counts bytes but
  // never reports a percentage.
  DownloadProgress progress(response->content_length().value_or(0));
  while (true) {
    auto chunk = response->next_chunk();
    if (!chunk) return fail(AppError::general("Download stream error: " + chunk.error()));
    // The outer result carries a stream error; an empty inner optional marks the end of the body.
    if (!*chunk) break;
    CORVANE_CHECK(file.write_all(**chunk));
    // Emitted only when the truncated whole percentage changes, not once per chunk.
    if (auto percent = progress.advance((*chunk)->size())) {
      events.emit("model-download-progress", Json{{"model", model.key}, {"percent", *percent}});
    }
  }
  // Must come before sha1() and the rename, so that every chunk is flushed and hashed.
  CORVANE_CHECK(file.close());
  auto expected = expected_sha1(model);
  if (auto got = file.sha1(); got != expected) {
    file.discard();
    return fail(AppError::general("Model download refused: " + std::string(model.file_name) + " has SHA-1 " + got +
                                  ", not the published " + expected));
  }
  std::filesystem::rename(part, target, error);
  if (error) return fail(io_error(error));
  log::info(kTarget, "Whisper model {} downloaded to {}", model.key, target.string());
  return {};
}

}  // namespace

std::span<const WhisperModelInfo> catalogue() { return kCatalogue; }

const WhisperModelInfo* find_model(std::string_view key) {
  for (const auto& model : kCatalogue) {
    if (model.key == key) return &model;
  }
  return nullptr;
}

// The first matching entry wins. For example, with "tiny=aa,base=bb" and key "base", "tiny=aa"
// lacks the prefix "base=", the rest "base=bb" matches, and "bb" is returned. An unset or empty
// variable, or no entry for the key, gives the catalogue's sha1. The '=' in the prefix keeps a key
// from matching another key that merely starts with it.
std::string expected_sha1(const WhisperModelInfo& model) {
  const char* pinned = std::getenv("CORVANE_MODEL_SHA1");
  std::string_view entries = pinned ? pinned : "";
  std::string prefix = std::string(model.key) + "=";
  while (!entries.empty()) {
    auto comma = entries.find(',');
    auto entry = entries.substr(0, comma);
    if (entry.starts_with(prefix)) return std::string(entry.substr(prefix.size()));
    entries = comma == std::string_view::npos ? std::string_view() : entries.substr(comma + 1);
  }
  return std::string(model.sha1);
}

std::string download_url(const WhisperModelInfo& model) {
  const char* configured = std::getenv("HF_ENDPOINT");
  // An empty HF_ENDPOINT counts as unset. Trailing slashes are stripped because kRepositoryPath
  // starts with '/', so the join has exactly one slash.
  std::string endpoint(configured && *configured ? configured : kDefaultEndpoint);
  while (endpoint.ends_with('/')) endpoint.pop_back();
  return endpoint + std::string(kRepositoryPath) + std::string(model.file_name);
}

Json to_json(const WhisperModelStatus& status) {
  return Json{{"key", status.key},
              {"label", status.label},
              {"size_label", status.size_label},
              {"downloaded", status.downloaded}};
}

bool is_model_downloaded(const std::filesystem::path& models_dir, std::string_view key) {
  const auto* model = find_model(key);
  return model && path_exists(models_dir / model->file_name);
}

std::vector<WhisperModelStatus> model_statuses(const std::filesystem::path& models_dir) {
  std::vector<WhisperModelStatus> statuses;
  statuses.reserve(kCatalogue.size());
  for (const auto& model : kCatalogue) {
    statuses.push_back({std::string(model.key), std::string(model.label), std::string(model.size_label),
                        is_model_downloaded(models_dir, model.key)});
  }
  return statuses;
}

// A model already on disk succeeds at once without a download. Otherwise the fetch runs under its
// target path in the shared RunningDownloads. The existence check inside the callback is repeated
// because another download of the same file may have finished between the first check and run().
Status download_model(const ModelDownloads& downloads, std::string_view key) {
  const auto* model = find_model(key);
  if (!model) return fail(unknown_key(key));
  auto target = downloads.models_dir / model->file_name;
  if (path_exists(target)) return {};

  return downloads.running.run(
      target, [&] { return path_exists(target) ? Status() : fetch(downloads.events, *model, target); },
      [&] { log::info(kTarget, "Whisper model {} is already downloading; waiting for it", model->key); });
}

// Deleting a model that is not on disk succeeds, matching download_model's treatment of a model
// that is.
Status delete_model(const std::filesystem::path& models_dir, std::string_view key) {
  const auto* model = find_model(key);
  if (!model) return fail(unknown_key(key));
  auto target = models_dir / model->file_name;
  if (!path_exists(target)) return {};
  std::error_code error;
  std::filesystem::remove(target, error);
  if (error) return fail(io_error(error));
  return {};
}

// For example, with a total of 200, advance(50) gives 25 and returns it. A following advance(1)
// makes 25.5, truncated to 25, equal to last_, so nothing is returned. Because last_ starts at 0,
// 0% is never reported. A body longer than declared caps at 255.
std::optional<std::uint32_t> DownloadProgress::advance(std::uint64_t bytes) {
  count_ += bytes;
  if (total_ == 0) return std::nullopt;
  double percent = static_cast<double>(count_) / static_cast<double>(total_) * 100.0;
  auto whole = percent >= 255.0 ? 255u : static_cast<std::uint32_t>(percent);
  if (whole == last_) return std::nullopt;
  last_ = whole;
  return whole;
}

}  // namespace corvane::transcribe::model
