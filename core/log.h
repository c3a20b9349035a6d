#pragma once
// The feed and the session log: every line a run writes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/local_time.h"
#include "core/shared_state.h"
#include "core/version.h"

namespace core {

inline constexpr const char* SESSION_LOG_NAME = "FNH_Updater.log";
// The previous session's log, kept beside it for a report after a failure and a rerun.
inline constexpr const char* PREVIOUS_SESSION_LOG_NAME = "FNH_Updater.log.1";

// The time source of the session log's stamps.
using LogClock = LocalTime (*)();

// Takes over file (already opened for writing, or null for no log) as the session log
// and writes its header; clock stamps the header and every line. Called before any
// other thread exists.
void start_session_log(std::FILE* file, LogClock clock);
void close_session_log();
// The line close_session_log writes last, once, before it closes the log (how the program
// ended and its exit code); empty writes none.
void set_closing_line(std::string text);
// Takes a reopened log back after close_session_log, without a new header (a
// self-update whose successor did not start goes on writing the same log).
void resume_session_log(std::FILE* file);
bool session_log_open();
// With on, every feed line is printed on standard output too ("--console"); off at the start.
void echo_to_console(bool on);
// How the feed reaches standard output with "--console": its lines as text (null, the
// default), or each line handed to writer (the JSON stream). Called under state_mutex, in
// feed order; the writer only writes.
using FeedWriter = void (*)(const std::string& text, FeedColor color);
void set_feed_writer(FeedWriter writer);
// With on, problem lines (Bad) go to standard error as well, with or without the console
// echo; for a caller whose standard error does not lead where standard output does.
void echo_problems_to_stderr(bool on);
// The console run's progress line on a terminal: shown after the feed's lines and rewritten
// in place (a carriage return, then blanks over what it no longer covers); each feed line
// printed takes its place first and the line follows it again. Empty erases it.
void show_progress_in_place(const std::string& text);
// Text for standard output in feed order: a plain progress line, a JSON object.
void write_console(const std::string& text);
// join_path(game_dir, SESSION_LOG_NAME).
std::string session_log_path(const std::string& game_dir);
void log_line(std::string text, FeedColor color);
// One time-stamped line in the session log only: for facts that help whoever reads the
// log after a run but tell the player nothing (the feed and the console stay as they are).
void log_session_only(const std::string& text);

}  // namespace core
