// The codes that the "Get" operations with an out-parameter return: whether
// the value they wrote is really there.
#ifndef QORMCOMMON_SRC_COMMON_PRESENCE_H_
#define QORMCOMMON_SRC_COMMON_PRESENCE_H_

#include <cstdint>

namespace qormcommon {
namespace internal {

constexpr uint32_t kPresent = 0;
constexpr uint32_t kAbsent = 0xFFFFFFFFu;

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_COMMON_PRESENCE_H_
