// The migrations, in order. user_version holds how many have been applied.
#pragma once

#include <array>

namespace corvane::db {

inline constexpr const char* kMigration1 = R"sql(
CREATE TABLE meetings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    duration_seconds INTEGER,
    audio_path TEXT,
    status TEXT NOT NULL DEFAULT 'recording'
        CHECK (status IN ('recording', 'transcribing', 'summarizing', 'complete', 'failed')),
    language TEXT DEFAULT 'en'
);

CREATE TABLE transcript_segments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    meeting_id INTEGER NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    speaker TEXT,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    content TEXT NOT NULL
);
CREATE INDEX idx_segments_meeting ON transcript_segments(meeting_id);

CREATE TABLE action_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    meeting_id INTEGER NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    description TEXT NOT NULL,
    assignee TEXT,
    completed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_actions_meeting ON action_items(meeting_id);

CREATE TABLE speakers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    voice_signature BLOB
);

CREATE TABLE summaries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    meeting_id INTEGER NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    summary TEXT NOT NULL,
    key_points TEXT,
    decisions TEXT,
    provider TEXT NOT NULL,
    model TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_summaries_meeting ON summaries(meeting_id);

CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE VIRTUAL TABLE meetings_fts USING fts5(
    title,
    content,
    content='',
    contentless_delete=1,
    tokenize='unicode61'
);

CREATE TRIGGER meetings_fts_insert AFTER INSERT ON transcript_segments
BEGIN
    INSERT OR REPLACE INTO meetings_fts (rowid, title, content)
    SELECT m.id, COALESCE(m.title, ''), GROUP_CONCAT(ts.content, ' ')
    FROM meetings m
    JOIN transcript_segments ts ON ts.meeting_id = m.id
    WHERE m.id = NEW.meeting_id
    GROUP BY m.id;
END;

CREATE TRIGGER meetings_fts_delete AFTER DELETE ON meetings
BEGIN
    DELETE FROM meetings_fts WHERE rowid = OLD.id;
END;

INSERT INTO settings (key, value) VALUES
    ('privacy_mode', 'local'),
    ('transcription_mode', 'local'),
    ('ai_provider', 'ollama'),
    ('ai_model', 'llama3.2'),
    ('language', 'en'),
    ('whisper_model', 'base'),
    ('theme', 'system');
)sql";

inline constexpr const char* kMigration2 = R"sql(
INSERT OR IGNORE INTO settings (key, value) VALUES
    ('onboarding_completed', '0'),
    ('setup_mode', 'full_local'),
    ('ai_enabled', '1');
)sql";

inline constexpr std::array kMigrations = {kMigration1, kMigration2};

}  // namespace corvane::db
