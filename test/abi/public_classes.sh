# shellcheck shell=bash disable=SC2034
# The library's public classes: the only ones whose members, static data,
# virtual tables and type information the library may export. Sourced by
# check_exports.sh and ../windows/check_dll_exports.sh; sets `classes` (the
# names) and `mangled` (their mangled source names, <length><name>) as
# alternations for grep -E.
public_classes=(QORNEvent QORNEventListener QORNEventBus QORNResult
  QORNTaskEvent QORNStartTaskEvent QORNEndTaskEvent QORNConversionStageEvent
  QORNIdentifier QORNIdentifiers QORNStartTranslateEntityEvent
  QORNEndTranslateEntityEvent QORNTimingInfo)
classes=$(IFS='|' && echo "${public_classes[*]}")
mangled=""
for class in "${public_classes[@]}"; do mangled+="|${#class}$class"; done
mangled=${mangled#|}
