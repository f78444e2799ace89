#!/usr/bin/env bash
# Reads a built library (ELF or a PE DLL) and reports, one line each, which of
# the hardening properties it has and which it lacks.
#
#   check_hardening.sh [--expect-missing] OBJDUMP READELF LIBRARY PROPERTY...
#
# PROPERTY is one of
#   bind-now         ELF: BIND_NOW in the dynamic section (-z now)
#   relro            ELF: a GNU_RELRO segment (-z relro)
#   noexec-stack     ELF: a GNU_STACK segment without the execute flag
#   dynamicbase nxcompat high-entropy-va
#                    PE: the DLL characteristics of the same names
#   stack-protector  the library calls __stack_chk_fail
#   fortify          the library calls fortified functions (__memcpy_chk ...)
#   endbr            the code holds endbr64 or endbr32 landing pads
#   x86-feature-note=PROBE[,FILE...]
#                    ELF: the GNU property note marks the library for
#                    indirect-branch tracking and shadow stacks
#                    (GNU_PROPERTY_X86_FEATURE_1_AND: IBT, SHSTK). The linker
#                    keeps the mark only when every file it links has it, the
#                    toolchain's start files included. PROBE is a library this
#                    toolchain linked the same way from marked code: where it
#                    is unmarked too, the property is reported "not marked on
#                    this toolchain", naming which of the FILEs (the start
#                    files) lack the note, and does not count as missing
#   producer=FLAG    every C++ compile unit's DW_AT_producer (GCC's record of
#                    its code-generation switches) holds FLAG as the last
#                    switch of its family (-fno-stack-protector, or
#                    -fstack-protector-all, after it turns it off)
#
# Exits 0 when the library has every PROPERTY. With --expect-missing it exits
# 0 only when the library lacks every one: that is how the test of this script
# shows each check can see a missing flag.
#
# readelf's tables are read by what each field means, never by column
# number: some ABIs add fields (ppc64's symbols carry "[<localentry>: 8]"
# between the visibility and the section index; AArch64's "[VARIANT_PCS]").
set -euo pipefail

expect_missing=0
if [ "${1:-}" = --expect-missing ]; then
  expect_missing=1
  shift
fi
if [ $# -lt 4 ]; then
  echo "usage: $0 [--expect-missing] OBJDUMP READELF LIBRARY PROPERTY..." >&2
  exit 2
fi
objdump=$1
readelf=$2
library=$3
shift 3
[ -f "$library" ] || { echo "no such library: $library" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

is_pe=0
if [ "$(head -c 2 "$library")" = MZ ]; then
  is_pe=1
fi

# The tools' outputs, each written once to a file of $work, and only when a
# property needs it; each function prints the file's name.
headers() {
  if [ ! -f "$work/headers" ]; then
    if [ $is_pe = 1 ]; then
      "$objdump" -p "$library" >"$work/headers"
    else
      "$readelf" -W --dynamic --program-headers "$library" >"$work/headers"
    fi
  fi
  echo "$work/headers"
}
# The names of the imported functions, one a line.
imports() {
  if [ ! -f "$work/imports" ]; then
    if [ $is_pe = 1 ]; then
      # objdump -p lists each import as "<hint-rva> <ordinal> <name>".
      awk '/^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[A-Za-z_]/ {print $3}' \
        "$(headers)" >"$work/imports"
    else
      awk '$2 == "UND" && $3 != "" {print $3}' "$(symbols)" >"$work/imports"
    fi
  fi
  echo "$work/imports"
}
# The dynamic symbols as "TYPE SECTION NAME", one a line, NAME without its
# version. A symbol's line is "Num: Value Size Type Bind Vis", then any
# bracketed notes on the symbol, then its section index (UND, ABS or a
# number) and its name.
symbols() {
  if [ ! -f "$work/symbols" ]; then
    "$readelf" -W --dyn-syms "$library" | awk '
      $1 ~ /^[0-9]+:$/ && NF >= 7 {
        i = 7
        if ($i ~ /^\[/) {
          while (i <= NF && $i !~ /\]$/) i++
          i++
        }
        section = $i; name = $(i + 1)
        sub(/@.*/, "", name)
        print $4, section, name
      }' >"$work/symbols"
  fi
  echo "$work/symbols"
}
# The GNU_STACK segment's flags (R, W, E in any spacing, "RW " or "RWE"), or
# nothing without one. A segment's line is "Type Offset VirtAddr PhysAddr
# FileSiz MemSiz Flg Align": the flags are whatever lies between the sizes
# and the alignment.
stack_flags() {
  awk '$1 == "GNU_STACK" {
      flags = ""
      for (i = 7; i < NF; i++) flags = flags $i
      print (flags == "" ? "-" : flags); exit }' "$(headers)"
}
# The x86 features the GNU property note of FILE marks ("IBT SHSTK"), one a
# line; nothing when it has no such note.
x86_features() {
  # "x86 feature: A, B" is the AND over the files linked; "x86 feature
  # used:" and "x86 feature needed:" are other properties.
  "$readelf" -W --notes "$1" 2>/dev/null |
    sed -n 's/^.*x86 feature: \([A-Z0-9_, ]*\).*$/\1/p' | tr -s ', ' '\n' | sed '/^$/d'
}
# marked FILE: exit status 0 when FILE is marked for IBT and SHSTK.
marked() {
  local features
  features=$(x86_features "$1")
  grep -qx IBT <<<"$features" && grep -qx SHSTK <<<"$features"
}
# GCC's producer string of each C++ compile unit, one a line.
producers() {
  if [ ! -f "$work/producers" ]; then
    "$objdump" --dwarf=info "$library" >"$work/dwarf" 2>/dev/null || true
    sed -n 's/^.*DW_AT_producer.*: \(GNU C++.*\)$/\1/p' "$work/dwarf" \
      >"$work/producers"
  fi
  echo "$work/producers"
}
# The names of the functions the library defines and exports, one a line.
exported() {
  if [ ! -f "$work/exported" ]; then
    awk '$1 == "FUNC" && $2 != "UND" {print $3}' "$(symbols)" >"$work/exported"
  fi
  echo "$work/exported"
}
disassembly() {
  if [ ! -f "$work/disassembly" ]; then
    "$objdump" -d --no-show-raw-insn "$library" >"$work/disassembly"
  fi
  echo "$work/disassembly"
}

# has PROPERTY: exit status 0 when the library has it, 1 when it lacks it, 3
# when this toolchain cannot give it (the reason in $unmarkable).
unmarkable=
has() {
  case $1 in
    bind-now)
      grep -Eq '\((FLAGS|FLAGS_1)\).*[[:space:]](BIND_NOW|NOW)([[:space:]]|$)' "$(headers)" ;;
    relro)
      grep -Eq '^[[:space:]]*GNU_RELRO[[:space:]]' "$(headers)" ;;
    noexec-stack)
      # RW, or RWE for an executable stack. No segment at all means an
      # executable stack too.
      local flags
      flags=$(stack_flags)
      [ -n "$flags" ] && [[ $flags != *E* ]] ;;
    dynamicbase)
      grep -Eq '^[[:space:]]+DYNAMIC_BASE$' "$(headers)" ;;
    nxcompat)
      grep -Eq '^[[:space:]]+NX_COMPAT$' "$(headers)" ;;
    high-entropy-va)
      grep -Eq '^[[:space:]]+HIGH_ENTROPY_VA$' "$(headers)" ;;
    stack-protector)
      grep -Eq '^__stack_chk_fail(_local)?$' "$(imports)" ;;
    fortify)
      # __stack_chk_fail and __stack_chk_guard do not end in _chk.
      grep -Eq '^__[a-z0-9_]+_chk$' "$(imports)" ;;
    endbr)
      # Each exported function, the library's own code, begins with one. The
      # C runtime's start files may have them whatever the library's flags.
      local counts
      counts=$(awk '
        FNR == NR { exported[$0] = 1; next }
        /^[0-9a-f]+ <[^>]+>:$/ {
          name = $2; sub(/^</, "", name); sub(/>:$/, "", name)
          pending = (name in exported); next }
        pending && /^[[:space:]]+[0-9a-f]+:/ {
          functions++; if ($0 ~ /[[:space:]]endbr(64|32)[[:space:]]*$/) landed++
          pending = 0 }
        END { print functions + 0, landed + 0 }' "$(exported)" "$(disassembly)")
      echo "  (${counts% *} exported functions, ${counts#* } begin with endbr)"
      [ "${counts% *}" -gt 0 ] && [ "${counts% *}" = "${counts#* }" ] ;;
    x86-feature-note=*)
      local files probe file unmarked=()
      IFS=, read -r -a files <<<"${1#x86-feature-note=}"
      marked "$library" && return 0
      probe=${files[0]:-}
      if [ -z "$probe" ] || [ ! -f "$probe" ]; then
        echo "no probe library: $probe" >&2
        exit 2
      fi
      marked "$probe" && return 1
      for file in "${files[@]:1}"; do
        [ -f "$file" ] && ! marked "$file" && unmarked+=("$(basename "$file")")
      done
      if [ ${#unmarked[@]} -gt 0 ]; then
        local list
        list=$(printf ', %s' "${unmarked[@]}")
        unmarkable="the toolchain's ${list#, } carry no IBT and SHSTK note, so the linker drops the library's"
      else
        unmarkable="a library linked here from marked code is unmarked too"
      fi
      return 3 ;;
    producer=*)
      local flag=${1#producer=}
      local units without
      units=$(wc -l <"$(producers)")
      if [ "$units" -eq 0 ]; then
        echo "  (no C++ compile unit of GCC in the debug information)"
        return 1
      fi
      # The switch in effect is the last of its family: -fno-stack-protector
      # after -fstack-protector-strong (a toolchain's flags, then a target's)
      # turns it off, as -fcf-protection=none does -fcf-protection.
      without=$(awk -v flag="$flag" '
        function family(switch) {
          sub(/=.*/, "", switch)
          sub(/^-f(no-)?/, "-f", switch)
          sub(/^-m(no-)?/, "-m", switch)
          sub(/^-fstack-protector(-strong|-all|-explicit)?$/, "-fstack-protector", switch)
          return switch
        }
        { last = ""
          for (i = 1; i <= NF; i++) if (family($i) == family(flag)) last = $i
          if (last != flag) missing++ }
        END { print missing + 0 }' "$(producers)")
      if [ "$without" -ne 0 ]; then
        echo "  ($without of $units compile units without it)"
        return 1
      fi ;;
    *)
      echo "unknown property: $1" >&2
      exit 2 ;;
  esac
}

wrong=0
for property in "$@"; do
  # The name alone where the argument carries file names.
  shown=$property
  [[ $property != x86-feature-note=* ]] || shown=x86-feature-note
  status=0
  has "$property" || status=$?
  if [ $status = 3 ]; then
    # The toolchain cannot give the library this property: neither had nor
    # missing, and said so.
    echo "not marked on this toolchain: $shown ($unmarkable)"
  elif [ $status = 0 ]; then
    if [ $expect_missing = 1 ]; then
      echo "UNEXPECTED: $shown (this library was built without it)"
      wrong=1
    else
      echo "ok: $shown"
    fi
  else
    if [ $expect_missing = 1 ]; then
      echo "ok, missing as expected: $shown"
    else
      echo "MISSING: $shown"
      wrong=1
    fi
  fi
done
exit $wrong
