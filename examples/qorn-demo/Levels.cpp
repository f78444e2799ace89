/*
 * Gives level names for display, both lookups going through the library's own naming function, so
 * no spelling is repeated here.
 */
#include "Levels.h"

#include <cstddef>
#include <iterator>

namespace qorn_demo {

namespace {

// The levels in rising order; their names are the library's.
constexpr QORMEventLevel kLevels[] = {
    QORM_LEVEL_ALL,  QORM_LEVEL_DEBUG, QORM_LEVEL_TEST,  QORM_LEVEL_VERBOSE,
    QORM_LEVEL_INFO, QORM_LEVEL_ERROR, QORM_LEVEL_ABORT, QORM_LEVEL_NONE,
};

}  // namespace

const char* LevelName(QORMEventLevel level) {
  return QORNEvent::GetLevelName(level);
}

std::string LevelNameList(const char* last) {
  std::string names;
  std::size_t count = std::size(kLevels);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      // Only the gap before the final name takes `last`: with " or " the list ends "ABORT or
      // NONE".
      names += i + 1 == count ? last : ", ";
    }
    names += QORNEvent::GetLevelName(kLevels[i]);
  }
  return names;
}

}  // namespace qorn_demo
