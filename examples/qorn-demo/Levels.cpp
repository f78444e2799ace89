/*
 * Maps event levels to names and back into readable text from a single table, which one function
 * searches by value and the other joins in order.
 */
#include "Levels.h"

#include <cstddef>
#include <iterator>

namespace qorn_demo {

namespace {

struct NamedLevel {
  QORMEventLevel level;
  const char* name;
};

// The order here is the order LevelNameList prints.
constexpr NamedLevel kLevels[] = {
    {QORM_LEVEL_ALL, "ALL"},     {QORM_LEVEL_DEBUG, "DEBUG"},
    {QORM_LEVEL_TEST, "TEST"},   {QORM_LEVEL_VERBOSE, "VERBOSE"},
    {QORM_LEVEL_INFO, "INFO"},   {QORM_LEVEL_ERROR, "ERROR"},
    {QORM_LEVEL_ABORT, "ABORT"}, {QORM_LEVEL_NONE, "NONE"},
};

}  // namespace

const char* LevelName(QORMEventLevel level) {
  for (const NamedLevel& named : kLevels) {
    if (named.level == level) {
      return named.name;
    }
  }
  return nullptr;
}

std::string LevelNameList(const char* last) {
  std::string names;
  std::size_t count = std::size(kLevels);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      // With eight entries, `last` goes in before i = 7, so " or " ends the list as "ABORT or
      // NONE".
      names += i + 1 == count ? last : ", ";
    }
    names += kLevels[i].name;
  }
  return names;
}

}  // namespace qorn_demo
