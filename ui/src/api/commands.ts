// Written by scripts/protocol-types.mjs from src/protocol/protocol.json;
// change that file and run `npm run protocol`, never this one.

import { call } from "./call";
import type { ExportFormat, SettingKey, TemplateEdit } from "./protocol";

export const getSettings = () => call("get_settings");
export const getSetting = (key: SettingKey) => call("get_setting", { key });
export const setSetting = (key: SettingKey, value: string) => call("set_setting", { key, value });
export const listMeetings = () => call("list_meetings");
export const getMeeting = (id: number) => call("get_meeting", { id });
export const deleteMeeting = (id: number) => call("delete_meeting", { id });
export const renameMeeting = (id: number, title: string) => call("rename_meeting", { id, title });
export const getMeetingDetail = (id: number) => call("get_meeting_detail", { id });
export const getSpeakerTimeline = (id: number) => call("get_speaker_timeline", { id });
export const setActionItemCompleted = (id: number, completed: boolean) =>
  call("set_action_item_completed", { id, completed });
export const getRecordingsFolder = () => call("get_recordings_folder");
export const searchMeetings = (query: string, limit?: number | null) => call("search_meetings", { query, limit });
export const exportMeeting = (id: number, format: ExportFormat) => call("export_meeting", { id, format });
export const saveFile = (suggestedName: string, content: string) => call("save_file", { suggestedName, content });
export const showInFolder = (path: string) => call("show_in_folder", { path });
export const startRecording = (micDeviceId?: string | null, captureSystemAudio?: boolean | null) =>
  call("start_recording", { micDeviceId, captureSystemAudio });
export const stopRecording = () => call("stop_recording");
export const pauseRecording = () => call("pause_recording");
export const resumeRecording = () => call("resume_recording");
export const getRecordingStatus = () => call("get_recording_status");
export const listAudioDevices = () => call("list_audio_devices");
export const checkAudioPermissions = () => call("check_audio_permissions");
export const checkSound = () => call("check_sound");
export const openAudioPermissionSettings = () => call("open_audio_permission_settings");
export const openMicrophonePermissionSettings = () => call("open_microphone_permission_settings");
export const showOverlay = () => call("show_overlay");
export const hideOverlay = () => call("hide_overlay");
export const expandOverlay = () => call("expand_overlay");
export const compactOverlay = () => call("compact_overlay");
export const collapseOverlay = () => call("collapse_overlay");
export const setOverlayPillWidth = (recording: boolean) => call("set_overlay_pill_width", { recording });
export const openMainWindow = () => call("open_main_window");
export const quitApp = () => call("quit_app");
export const getWhisperModels = () => call("get_whisper_models");
export const downloadModel = (modelKey: string) => call("download_model", { modelKey });
export const deleteWhisperModel = (modelKey: string) => call("delete_whisper_model", { modelKey });
export const transcribeMeeting = (meetingId: number) => call("transcribe_meeting", { meetingId });
export const summarizeMeeting = (meetingId: number, templateId?: number | null) =>
  call("summarize_meeting", { meetingId, templateId });
export const testAiConnection = () => call("test_ai_connection");
export const listSummaryTemplates = () => call("list_summary_templates");
export const saveSummaryTemplate = (template: TemplateEdit) => call("save_summary_template", { template });
export const deleteSummaryTemplate = (id: number) => call("delete_summary_template", { id });
export const askMeeting = (id: number, question: string) => call("ask_meeting", { id, question });
export const askAllMeetings = (question: string) => call("ask_all_meetings", { question });
export const listQuestions = (id?: number | null) => call("list_questions", { id });
export const deleteQuestion = (id: number) => call("delete_question", { id });
export const checkOllamaStatus = () => call("check_ollama_status");
export const startOllama = () => call("start_ollama");
export const installOllama = () => call("install_ollama");
export const pullOllamaModel = (model: string) => call("pull_ollama_model", { model });
