// The statements that change a meeting's title or status, for the stores that
// change them alone and for those that change them within a larger
// transaction (a replaced transcript or summary). ?1 is the new value, ?2 the
// meeting's id.
#pragma once

namespace corvane::db {

inline constexpr const char* kSetMeetingTitle =
    "UPDATE meetings SET title = ?1, updated_at = datetime('now') WHERE id = ?2";
inline constexpr const char* kSetMeetingStatus =
    "UPDATE meetings SET status = ?1, updated_at = datetime('now') WHERE id = ?2";

}  // namespace corvane::db
