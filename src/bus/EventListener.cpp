/*
 * Special members of a listener, written so that copying or assigning takes nothing from the
 * source.
 */
#include "QORMCommon/EventBus.h"

QORNEventListener::QORNEventListener() {}

QORNEventListener::QORNEventListener(const QORNEventListener& /*listener*/) {}

QORNEventListener& QORNEventListener::operator=(
    const QORNEventListener& /*listener*/) {
  return *this;
}

QORNEventListener::~QORNEventListener() {}
