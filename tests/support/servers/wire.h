#pragma once
// The control messages between the tests and the server process: a message is a
// list of byte strings, written as "<count>;" and then "<length>:<bytes>," per item.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace wire {

using Message = std::vector<std::string>;

inline std::string encode(const Message& message) {
  std::string out = std::to_string(message.size()) + ";";
  for (const std::string& item : message) {
    out += std::to_string(item.size()) + ":";
    out += item;
    out += ",";
  }
  return out;
}

// read(buffer, n) must fill exactly n bytes or answer false.
using ReadExact = std::function<bool(char* buffer, size_t n)>;

inline bool read_number(const ReadExact& read, char end, size_t& value) {
  value = 0;
  for (int digits = 0; digits < 20; ++digits) {
    char c = 0;
    if (!read(&c, 1)) return false;
    if (c == end) return digits > 0;
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  return false;
}

inline bool decode(const ReadExact& read, Message& message) {
  message.clear();
  size_t count = 0;
  if (!read_number(read, ';', count)) return false;
  for (size_t i = 0; i < count; ++i) {
    size_t length = 0;
    if (!read_number(read, ':', length)) return false;
    std::string item(length, '\0');
    if (length > 0 && !read(item.data(), length)) return false;
    char comma = 0;
    if (!read(&comma, 1) || comma != ',') return false;
    message.push_back(std::move(item));
  }
  return true;
}

}  // namespace wire
