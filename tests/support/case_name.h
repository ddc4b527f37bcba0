// Names of table-driven test cases: a case struct with a `name` text gives
// its test its name, with every character that a test name cannot hold
// turned into '_'.
#ifndef TESTS_SUPPORT_CASE_NAME_H
#define TESTS_SUPPORT_CASE_NAME_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace tavo::testing {

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &param) {
  std::string name;
  for (const char *p = param.param.name; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

}  // namespace tavo::testing

#endif
