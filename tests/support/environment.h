#pragma once

#include <cstdlib>
#include <string>

// Setting and removing environment variables of the test process on either system. On Windows
// an empty value removes the variable, as the system has no empty variables through the CRT.
namespace drovanta::testing {

inline void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unset_env(const std::string& name) {
#ifdef _WIN32
  _putenv_s(name.c_str(), "");
#else
  ::unsetenv(name.c_str());
#endif
}

}  // namespace drovanta::testing
