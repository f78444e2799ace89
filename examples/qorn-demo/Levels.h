// The event levels by name: the one table the log, the option parser and the
// help text share.
#ifndef QORN_DEMO_LEVELS_H_
#define QORN_DEMO_LEVELS_H_

#include <QORMCommon/Event.h>

#include <string>

namespace qorn_demo {

// The level's name as QORNEvent::GetLevel accepts it; null for a value that
// is no level.
const char* LevelName(QORMEventLevel level);

// "ALL, DEBUG, ..., ABORT" + `last` + "NONE", in rising order.
std::string LevelNameList(const char* last);

}  // namespace qorn_demo

#endif  // QORN_DEMO_LEVELS_H_
