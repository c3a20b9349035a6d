#include "core/log.h"

#include "core/options.h"

namespace core {

namespace {
// The session log, guarded by state_mutex (null: none).
std::FILE* log_file = nullptr;
}  // namespace

namespace {
// Set with log_file; read only while log_file is open.
LogClock log_clock = nullptr;
// Guarded by state_mutex, as the console is.
bool console_echo = false;
FeedWriter feed_writer = nullptr;
bool problems_to_stderr = false;
// The progress line shown in place, and how many columns it took.
std::string progress_line;
size_t progress_shown = 0;

// Caller holds state_mutex.
size_t columns_of(const std::string& text) {
  size_t columns = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++columns;
  return columns;
}

void erase_progress() {
  if (progress_shown == 0) return;
  std::fputc('\r', stdout);
  for (size_t i = 0; i < progress_shown; ++i) std::fputc(' ', stdout);
  std::fputc('\r', stdout);
  progress_shown = 0;
}

void print_progress() {
  if (progress_line.empty()) return;
  std::fputc('\r', stdout);
  std::fputs(progress_line.c_str(), stdout);
  progress_shown = columns_of(progress_line);
}

// One feed line on the console. Caller holds state_mutex.
void echo_line(const std::string& text, FeedColor color) {
  if (problems_to_stderr && color == FeedColor::Bad) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
  if (!console_echo) return;
  if (feed_writer) {
    feed_writer(text, color);
    return;
  }
  erase_progress();
  std::printf("%s\n", text.c_str());
  print_progress();
  std::fflush(stdout);
}
}  // namespace

void set_feed_writer(FeedWriter writer) {
  std::lock_guard<std::mutex> lock(state_mutex);
  feed_writer = writer;
}

void echo_problems_to_stderr(bool on) {
  std::lock_guard<std::mutex> lock(state_mutex);
  problems_to_stderr = on;
}

void show_progress_in_place(const std::string& text) {
  std::lock_guard<std::mutex> lock(state_mutex);
  if (text == progress_line && progress_shown > 0) return;
  // Blanks over the end of a longer line before it.
  const size_t before = progress_shown;
  const size_t now = columns_of(text);
  progress_line = text;
  std::fputc('\r', stdout);
  std::fputs(text.c_str(), stdout);
  for (size_t i = now; i < before; ++i) std::fputc(' ', stdout);
  for (size_t i = now; i < before; ++i) std::fputc('\b', stdout);
  if (text.empty()) std::fputc('\r', stdout);
  progress_shown = now;
  std::fflush(stdout);
}

void write_console(const std::string& text) {
  std::lock_guard<std::mutex> lock(state_mutex);
  erase_progress();
  std::fputs(text.c_str(), stdout);
  print_progress();
  std::fflush(stdout);
}

void start_session_log(std::FILE* file, LogClock clock) {
  log_file = file;
  log_clock = clock;
  if (!log_file) return;
  LocalTime now = log_clock();
  // The time and its offset from UTC, so that a log sent from another time zone lines up
  // with the server's.
  const int offset = now.utc_offset_minutes < 0 ? -now.utc_offset_minutes : now.utc_offset_minutes;
  std::fprintf(log_file, "Fernhollow Updater %s  %04d-%02d-%02d  %02d:%02d:%02d %c%02d:%02d\n", UPDATER_VERSION,
               now.year, now.month, now.day, now.hour, now.minute, now.second,
               now.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  std::fflush(log_file);
}

namespace {
// Guarded by state_mutex.
std::string closing_line;
void write_log_line(const std::string& text);
}  // namespace

void set_closing_line(std::string text) {
  std::lock_guard<std::mutex> lock(state_mutex);
  closing_line = std::move(text);
}

void close_session_log() {
  std::lock_guard<std::mutex> lock(state_mutex);
  if (!closing_line.empty()) write_log_line(closing_line);
  closing_line.clear();
  if (log_file) std::fclose(log_file);
  log_file = nullptr;
}

void resume_session_log(std::FILE* file) {
  std::lock_guard<std::mutex> lock(state_mutex);
  if (log_file) std::fclose(log_file);
  log_file = file;
}

bool session_log_open() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return log_file != nullptr;
}

void echo_to_console(bool on) {
  std::lock_guard<std::mutex> lock(state_mutex);
  console_echo = on;
}

std::string session_log_path(const std::string& game_dir) { return join_path(game_dir, SESSION_LOG_NAME); }

namespace {

// Caller holds state_mutex.
void write_log_line(const std::string& text) {
  if (!log_file) return;
  LocalTime now = log_clock();
  std::fprintf(log_file, "%02d:%02d:%02d  %s\n", now.hour, now.minute, now.second, text.c_str());
  std::fflush(log_file);
}

}  // namespace

void log_session_only(const std::string& text) {
  std::lock_guard<std::mutex> lock(state_mutex);
  write_log_line(text);
}

namespace {

void add_feed_line(std::string text, FeedColor color) {
  std::lock_guard<std::mutex> lock(state_mutex);
  size_t blanks = 0;
  while (blanks < text.size() && text[blanks] == '\n') {
    shared_state.feed.push_back(FeedLine{std::string(), color});
    if (console_echo && !feed_writer) {
      erase_progress();
      std::fputs("\n", stdout);
    }
    ++blanks;
  }
  text.erase(0, blanks);
  shared_state.feed.push_back(FeedLine{text, color});
  echo_line(text, color);
  write_log_line(text);
}

}  // namespace

void log_line(std::string text, FeedColor color) {
  add_feed_line(std::move(text), color);
  notify_ui();
}

}  // namespace core
