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

// Search. `search_index` holds one document per transcript segment (its rowid
// is the segment's id, so a hit points at a moment in a meeting), one per
// meeting title (rowid -2 * meeting id) and one per meeting's newest summary
// (rowid -2 * meeting id - 1): negative rowids keep the meeting-level
// documents apart from segment ids and let every change find its row by rowid.
// The table stores no copy of the text (the rows it indexes hold it);
// diacritics and case are folded, so "resume" finds "résumé". Prefixes of up
// to four characters have index entries of their own: without them a short
// prefix such as "bu" merges the whole lists of every word it starts. Triggers
// keep the index current for every store and the seed tool alike.
//
// The meeting-level table loses its per-segment trigger: it rebuilt the whole
// transcript's text at every inserted segment, so storing a transcript cost
// time growing with the square of its length while holding the database lock.
// The transcript store now refreshes that row once per stored batch, with the
// same statement, so the table's contents stay exactly what they were.
inline constexpr const char* kMigration3 = R"sql(
DROP TRIGGER meetings_fts_insert;

CREATE VIRTUAL TABLE search_index USING fts5(
    body,
    content='',
    contentless_delete=1,
    tokenize='unicode61 remove_diacritics 2',
    prefix='1 2 3 4'
);

CREATE TRIGGER search_segment_insert AFTER INSERT ON transcript_segments
BEGIN
    INSERT INTO search_index (rowid, body) VALUES (NEW.id, NEW.content);
END;

CREATE TRIGGER search_segment_update AFTER UPDATE OF content ON transcript_segments
BEGIN
    DELETE FROM search_index WHERE rowid = OLD.id;
    INSERT INTO search_index (rowid, body) VALUES (NEW.id, NEW.content);
END;

CREATE TRIGGER search_segment_delete AFTER DELETE ON transcript_segments
BEGIN
    DELETE FROM search_index WHERE rowid = OLD.id;
END;

CREATE TRIGGER search_title_insert AFTER INSERT ON meetings WHEN NEW.title IS NOT NULL
BEGIN
    INSERT INTO search_index (rowid, body) VALUES (-2 * NEW.id, NEW.title);
END;

CREATE TRIGGER search_title_update AFTER UPDATE OF title ON meetings
BEGIN
    DELETE FROM search_index WHERE rowid = -2 * OLD.id;
    INSERT INTO search_index (rowid, body) SELECT -2 * NEW.id, NEW.title WHERE NEW.title IS NOT NULL;
END;

CREATE TRIGGER search_meeting_delete AFTER DELETE ON meetings
BEGIN
    DELETE FROM search_index WHERE rowid IN (-2 * OLD.id, -2 * OLD.id - 1);
END;

-- The text of a meeting's newest summary as search sees it: the overview,
-- then the key points and decisions (stored as JSON arrays of strings).
CREATE VIEW search_summary_text AS
SELECT s.meeting_id AS meeting_id,
       s.summary
       || COALESCE(char(10) || (SELECT group_concat(value, char(10)) FROM json_each(
              CASE WHEN json_valid(s.key_points) THEN CASE WHEN json_type(s.key_points) = 'array'
                   THEN s.key_points END END) WHERE type = 'text'), '')
       || COALESCE(char(10) || (SELECT group_concat(value, char(10)) FROM json_each(
              CASE WHEN json_valid(s.decisions) THEN CASE WHEN json_type(s.decisions) = 'array'
                   THEN s.decisions END END) WHERE type = 'text'), '') AS body
FROM summaries s
WHERE s.id = (SELECT n.id FROM summaries n WHERE n.meeting_id = s.meeting_id
              ORDER BY n.created_at DESC, n.id DESC LIMIT 1);

CREATE TRIGGER search_summary_insert AFTER INSERT ON summaries
BEGIN
    DELETE FROM search_index WHERE rowid = -2 * NEW.meeting_id - 1;
    INSERT INTO search_index (rowid, body)
    SELECT -2 * meeting_id - 1, body FROM search_summary_text WHERE meeting_id = NEW.meeting_id;
END;

CREATE TRIGGER search_summary_delete AFTER DELETE ON summaries
BEGIN
    DELETE FROM search_index WHERE rowid = -2 * OLD.meeting_id - 1;
    INSERT INTO search_index (rowid, body)
    SELECT -2 * meeting_id - 1, body FROM search_summary_text WHERE meeting_id = OLD.meeting_id;
END;

INSERT INTO search_index (rowid, body) SELECT id, content FROM transcript_segments;
INSERT INTO search_index (rowid, body) SELECT -2 * id, title FROM meetings WHERE title IS NOT NULL;
INSERT INTO search_index (rowid, body) SELECT -2 * meeting_id - 1, body FROM search_summary_text;
)sql";

// A meeting may wait in the transcription queue: status `queued`. SQLite
// cannot change a CHECK constraint in place, so the table is rebuilt (the
// migration runs with foreign keys off, so dropping the old table cascades
// to nothing) with its rows, its AUTOINCREMENT high-water mark (ids of
// deleted meetings are never handed out again) and its triggers.
inline constexpr const char* kMigration4 = R"sql(
CREATE TABLE meetings_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    duration_seconds INTEGER,
    audio_path TEXT,
    status TEXT NOT NULL DEFAULT 'recording'
        CHECK (status IN ('recording', 'queued', 'transcribing', 'summarizing', 'complete', 'failed')),
    language TEXT DEFAULT 'en'
);
INSERT INTO meetings_new (id, title, created_at, updated_at, duration_seconds, audio_path, status, language)
SELECT id, title, created_at, updated_at, duration_seconds, audio_path, status, language FROM meetings;
DELETE FROM sqlite_sequence WHERE name = 'meetings_new';
INSERT INTO sqlite_sequence (name, seq) SELECT 'meetings_new', seq FROM sqlite_sequence WHERE name = 'meetings';
DROP TABLE meetings;
ALTER TABLE meetings_new RENAME TO meetings;

CREATE TRIGGER meetings_fts_delete AFTER DELETE ON meetings
BEGIN
    DELETE FROM meetings_fts WHERE rowid = OLD.id;
END;

CREATE TRIGGER search_title_insert AFTER INSERT ON meetings WHEN NEW.title IS NOT NULL
BEGIN
    INSERT INTO search_index (rowid, body) VALUES (-2 * NEW.id, NEW.title);
END;

CREATE TRIGGER search_title_update AFTER UPDATE OF title ON meetings
BEGIN
    DELETE FROM search_index WHERE rowid = -2 * OLD.id;
    INSERT INTO search_index (rowid, body) SELECT -2 * NEW.id, NEW.title WHERE NEW.title IS NOT NULL;
END;

CREATE TRIGGER search_meeting_delete AFTER DELETE ON meetings
BEGIN
    DELETE FROM search_index WHERE rowid IN (-2 * OLD.id, -2 * OLD.id - 1);
END;
)sql";

// How a summary was made: the context window its requests were given and the
// number of parts its transcript went in.
inline constexpr const char* kMigration5 = R"sql(
ALTER TABLE summaries ADD COLUMN context_window INTEGER;
ALTER TABLE summaries ADD COLUMN parts INTEGER;
)sql";

// Who spoke when, as runs of 20 ms frames; silence is the gaps. Rebuilt
// with the transcript, so a meeting transcribed before this table has none
// until it is transcribed again.
inline constexpr const char* kMigration6 = R"sql(
CREATE TABLE speaker_runs (
    meeting_id INTEGER NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    speaker TEXT NOT NULL CHECK (speaker IN ('You', 'Other', 'Both')),
    PRIMARY KEY (meeting_id, start_ms)
) WITHOUT ROWID;
)sql";

// Summary templates and the questions asked of meetings. The built-in
// templates have fixed rows (their names and instructions live in the code,
// so they are never edited here; only whether they are hidden); the user's
// own follow. A summary names the template that made it, by id and by name,
// so it still says so after the template is deleted. A question with no
// meeting was asked of all of them.
inline constexpr const char* kMigration7 = R"sql(
CREATE TABLE summary_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    builtin TEXT UNIQUE,
    name TEXT NOT NULL,
    instructions TEXT NOT NULL,
    hidden INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
INSERT INTO summary_templates (id, builtin, name, instructions) VALUES
    (1, 'general', '', ''),
    (2, 'one-to-one', '', ''),
    (3, 'stand-up', '', ''),
    (4, 'interview', '', ''),
    (5, 'customer-call', '', ''),
    (6, 'lecture', '', '');

ALTER TABLE summaries ADD COLUMN template_id INTEGER REFERENCES summary_templates(id) ON DELETE SET NULL;
ALTER TABLE summaries ADD COLUMN template_name TEXT;

CREATE TABLE questions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    meeting_id INTEGER REFERENCES meetings(id) ON DELETE CASCADE,
    question TEXT NOT NULL,
    answer TEXT NOT NULL DEFAULT '',
    citations TEXT NOT NULL DEFAULT '[]',
    provider TEXT NOT NULL DEFAULT '',
    model TEXT NOT NULL DEFAULT '',
    complete INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_questions_meeting ON questions(meeting_id);
)sql";

inline constexpr std::array kMigrations = {kMigration1, kMigration2, kMigration3, kMigration4,
                                           kMigration5, kMigration6, kMigration7};

}  // namespace corvane::db
