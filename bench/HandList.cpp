#include "HandList.h"

void qormbench::HandSendInLibrary(const HandNode* first, QORNEvent& event) {
  for (const HandNode* node = first; node != nullptr; node = node->next) {
    node->listener->HandleEvent(event);
  }
}
