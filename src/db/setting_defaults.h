// Every setting the app knows, and what its readers assume while the store
// holds none of it. Readers take the key and the fallback from here, so each
// is written once on this side; the page's copy comes from the protocol
// description, and a test holds this table against that description.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::db {

struct SettingDefault {
  std::string_view key;
  // None: the reader has no value to assume (an unset device is the
  // system's default, an unset API key is an error where it is needed).
  std::optional<std::string_view> value;

  std::string value_or_empty() const { return std::string(value.value_or("")); }
};

namespace setting {

inline constexpr SettingDefault kAiEnabled{"ai_enabled", "1"};
inline constexpr SettingDefault kAiMaxContext{"ai_max_context", std::nullopt};
// The model depends on the provider: ai::default_model_of.
inline constexpr SettingDefault kAiModel{"ai_model", std::nullopt};
inline constexpr SettingDefault kAiProvider{"ai_provider", "ollama"};
inline constexpr SettingDefault kAnthropicApiKey{"anthropic_api_key", std::nullopt};
inline constexpr SettingDefault kAutoRecord{"auto_record", "suggest"};
inline constexpr SettingDefault kAutoStopSeconds{"auto_stop_seconds", "60"};
inline constexpr SettingDefault kLanguage{"language", "en"};
inline constexpr SettingDefault kLiveTranscription{"live_transcription", "1"};
inline constexpr SettingDefault kMicDeviceId{"mic_device_id", std::nullopt};
inline constexpr SettingDefault kNotificationsEnabled{"notifications_enabled", "1"};
inline constexpr SettingDefault kOnboardingCompleted{"onboarding_completed", "0"};
inline constexpr SettingDefault kOpenAiApiKey{"openai_api_key", std::nullopt};
inline constexpr SettingDefault kOverlayEnabled{"overlay_enabled", "1"};
inline constexpr SettingDefault kPrivacyMode{"privacy_mode", std::nullopt};
inline constexpr SettingDefault kSetupMode{"setup_mode", std::nullopt};
// None: the built-in General template.
inline constexpr SettingDefault kSummaryTemplateId{"summary_template_id", std::nullopt};
inline constexpr SettingDefault kSystemAudioDeviceId{"system_audio_device_id", std::nullopt};
inline constexpr SettingDefault kTheme{"theme", "system"};
inline constexpr SettingDefault kTranscriptionMode{"transcription_mode", std::nullopt};
inline constexpr SettingDefault kWhisperModel{"whisper_model", "base"};

}  // namespace setting

inline constexpr std::array kSettingDefaults{
    setting::kAiEnabled,
    setting::kAiMaxContext,
    setting::kAiModel,
    setting::kAiProvider,
    setting::kAnthropicApiKey,
    setting::kAutoRecord,
    setting::kAutoStopSeconds,
    setting::kLanguage,
    setting::kLiveTranscription,
    setting::kMicDeviceId,
    setting::kNotificationsEnabled,
    setting::kOnboardingCompleted,
    setting::kOpenAiApiKey,
    setting::kOverlayEnabled,
    setting::kPrivacyMode,
    setting::kSetupMode,
    setting::kSummaryTemplateId,
    setting::kSystemAudioDeviceId,
    setting::kTheme,
    setting::kTranscriptionMode,
    setting::kWhisperModel,
};

}  // namespace corvane::db
