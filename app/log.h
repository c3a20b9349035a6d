/*
 * Declares the session log: one shared file handle, its opening and closing, and coloured lines.
 */
#pragma once
#include <cstdio>
#include <string>

#include "app/shared_state.h"

inline constexpr const char* SESSION_LOG_NAME = "FNH_Updater.log";
inline constexpr const char* UPDATER_VERSION = "2.2.2";

extern std::FILE* log_file;

void open_session_log();
void close_session_log();
void log_line(std::string text, uint32_t color);
