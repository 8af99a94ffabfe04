#pragma once

#ifdef _WIN32
// Not all of windows.h: its old sockets header would clash with the test HTTP server's.
#include <windef.h>

#include <winbase.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

// Changes a variable of the test process's environment for the lifetime of one object, on either
// system: the value given, or no variable with nullopt. The old value, or its absence, comes back
// when the object ends.
namespace drovanta::testing {

class EnvironmentOverride {
 public:
#ifdef _WIN32
  using Text = std::wstring;
#else
  using Text = std::string;
#endif

  EnvironmentOverride(Text name, const std::optional<Text>& value) : name_(std::move(name)) {
    old_ = get(name_);
    set(name_, value);
  }
#ifdef _WIN32
  // ASCII names and values, as the tests of both systems write them.
  EnvironmentOverride(const std::string& name, const std::optional<std::string>& value)
      : EnvironmentOverride(widen(name),
                            value ? std::optional<Text>(widen(*value)) : std::nullopt) {}
#endif
  ~EnvironmentOverride() {
    set(name_, old_);
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
#ifdef _WIN32
  static Text widen(const std::string& ascii) {
    return Text(ascii.begin(), ascii.end());
  }

  static std::optional<Text> get(const Text& name) {
    Text value(32768, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), 32768);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    value.resize(length);
    return value;
  }

  // Both copies of the environment change: the C runtime's, which getenv reads, and the
  // system's, which GetEnvironmentVariableW and child processes read. The runtime has no empty
  // variables, so an empty value is set in the system's copy alone.
  static void set(const Text& name, const std::optional<Text>& value) {
    _wputenv_s(name.c_str(), value ? value->c_str() : L"");
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  }
#else
  static std::optional<Text> get(const Text& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return Text(value);
  }

  static void set(const Text& name, const std::optional<Text>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
#endif

  Text name_;
  std::optional<Text> old_;
};

}  // namespace drovanta::testing
