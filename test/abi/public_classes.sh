# shellcheck shell=bash disable=SC2034
# The library's public classes (QORNListenerRegistration in the inline
# namespace that tells it from 1.1.0's header-only one): the only ones whose members, static data,
# virtual tables and type information the library may export. Sourced by
# check_exports.sh and ../windows/check_dll_exports.sh; sets `classes` (the
# names) and `mangled` (their mangled source names, <length><name>) as
# alternations for grep -E.
public_classes=(QORNEvent QORNEventListener QORNEventBus QORNIndexedEventBus QORNResult
  QORNTaskEvent QORNStartTaskEvent QORNEndTaskEvent QORNConversionStageEvent
  QORNIdentifier QORNIdentifiers QORNStartTranslateEntityEvent
  QORNEndTranslateEntityEvent QORNTimingInfo QORNTraceRecorder
  QORN_1_2::QORNListenerRegistration)
classes=$(IFS='|' && echo "${public_classes[*]}")
# A class in a namespace mangles as each part's <length><name> in turn.
mangled=""
for class in "${public_classes[@]}"; do
  mangled+="|"
  rest=$class
  while [ -n "$rest" ]; do
    part=${rest%%::*}
    mangled+="${#part}$part"
    if [ "$rest" = "$part" ]; then rest=""; else rest=${rest#*::}; fi
  done
done
mangled=${mangled#|}
