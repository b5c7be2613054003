# shellcheck shell=bash
# How a built program is hardened, read from the program itself: shared by
# tests/scripts/install_package.sh (CPack's package) and tools/source-packages.sh
# (the Debian and the RPM package). Source it, then
#
#   hardening_checked PROGRAM COMPILER OBJECT...
#
# which prints what it finds ("-- " lines, "FAIL: " for each fault) and returns the
# number of faults. COMPILER is the C++ compiler that linked PROGRAM; the OBJECTs
# are the object files linked into it. Needs readelf and objdump (binutils).
#
# hardening-check (devscripts) has two checks that cannot say "yes" here, for reasons
# that lie outside the program; what each looks for, and what is checked in its place:
# - Stack clash protection: it looks for the probing loop (cmp, jump, sub rsp 0x1000,
#   or [rsp] 0, jump back) that the compiler emits only for a frame of many pages or
#   of a size known at run time. The program has no such frame (its largest stack
#   adjustment is far below a page, printed by stack_clash_checked), so the
#   protection has nothing to probe in it and hardening-check reports "unknown".
#   stack_clash_checked reads the disassembly for what the protection guarantees
#   instead: no stack adjustment of a page or more without a probe of each page.
# - Control flow integrity: it looks for the x86 feature note "IBT, SHSTK" in
#   .note.gnu.property, which the linker sets only when every object linked has it,
#   the C library's start files (Scrt1.o, crti.o, crtn.o) included. Where those lack
#   it (Debian 12's glibc is built without it), no program linked there can have the
#   note, whatever its own objects are compiled with. control_flow_checked then
#   requires the note in each of the program's own objects, names the start files
#   that lack it, and hardening-check runs with --nocfprotection.
# - Fortify Source functions: it looks for calls of the C library's checking
#   functions (__memmove_chk and the like). The compiler calls one only where it
#   knows a buffer's size but cannot prove the call stays within it; where every
#   call is proven safe or the size is unknown (a member of an object that a
#   function reaches through a pointer), a program compiled with _FORTIFY_SOURCE
#   calls none, and hardening-check reports "only unprotected functions". The
#   caller that has checked the compile commands for -D_FORTIFY_SOURCE sets
#   hardening_fortify_compiled=1; then a program that calls no checking function
#   is named so and hardening-check runs with --nofortify.

readonly hardening_page=4096  # the stack guard's probe interval (GCC's and clang's)

# hardening_machine PROGRAM: the machine PROGRAM is built for, as readelf names it.
hardening_machine() {
  readelf -hW "$1" | sed -n 's/^ *Machine: *//p'
}

# hardening_x86 PROGRAM: true when PROGRAM is an x86 (64- or 32-bit) program.
hardening_x86() {
  [[ "$(hardening_machine "$1")" == @("Advanced Micro Devices X86-64"|"Intel 80386") ]]
}

# stack_clash_checked PROGRAM: every stack allocation of PROGRAM smaller than a page,
# or taken a page at a time with each page probed (read from the disassembly of an
# x86-64 program).
stack_clash_checked() {
  local program=$1 report status=0
  if [[ "$(hardening_machine "$program")" != "Advanced Micro Devices X86-64" ]]; then
    echo "-- stack clash protection: not an x86-64 program, its disassembly is not read"
    return 0
  fi
  # An allocation by a constant: below a page, or a page step with a probe (or, xor
  # or mov of 0 to the new top) beside it (before it in a loop, after it when
  # unrolled); larger ones are split into such steps. One by a register (sub or mov
  # to rsp, rbp's restore aside) follows a loop of page steps.
  report=$(objdump -d --no-show-raw-insn -M intel "$program" | awk -v page="$hardening_page" '
    function value(hex,   i, v) {
      v = 0
      for (i = 3; i <= length(hex); i++) v = v * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
      return v
    }
    function probe(line) { return line ~ /^(or|xor|mov) [A-Z]+ PTR \[rsp[^]]*\],0x0$/ }
    /^ *[0-9a-f]+:\t/ { sub(/^ *[0-9a-f]+:\t+/, ""); gsub(/ +/, " "); insn[++n] = $0 }
    END {
      largest = 0; steps = 0; variable = 0; faults = 0
      for (i = 1; i <= n; i++) {
        if (insn[i] ~ /^sub rsp,0x[0-9a-f]+$/) {
          size = value(substr(insn[i], 9))
          if (size < page) { if (size > largest) largest = size; continue }
          if (size == page && (probe(insn[i - 1]) || probe(insn[i + 1]))) { steps++; continue }
          print "FAIL: stack clash protection: an allocation of " size " bytes without a probe of each page: " insn[i]
          faults++
        } else if (insn[i] ~ /^(sub|mov) rsp,[re]?[a-z0-9]+$/ && insn[i] !~ /,[re]?bp$/) {
          variable++
          looped = 0
          for (j = i - 1; j > 0 && j >= i - 12; j--) if (insn[j] == "sub rsp,0x1000") looped = 1
          if (!looped) { print "FAIL: stack clash protection: an allocation of a size known at run time without a probing loop: " insn[i]; faults++ }
        }
      }
      print "-- stack clash protection: the largest stack allocation below a page is " largest " bytes; " steps " page steps, each probed; " variable " allocations by a register"
      exit faults > 0
    }') || status=1
  echo "$report"
  return $status
}

# hardening_start_files_lacking COMPILER: the C library's and the compiler's start
# files for a position-independent program that lack the IBT and SHSTK note.
hardening_start_files_lacking() {
  local compiler=$1 name file
  for name in Scrt1.o crti.o crtn.o crtbeginS.o crtendS.o; do
    file=$("$compiler" -print-file-name="$name")
    [[ "$file" == /* && -f "$file" ]] || continue  # not this toolchain's file
    readelf -nW "$file" | grep -qE 'x86 feature: .*IBT, SHSTK' || readlink -f "$file"
  done
}

# control_flow_checked PROGRAM COMPILER OBJECT...: an x86 program has the x86 feature
# note IBT, SHSTK; where the start files rule that out (hardening_no_cfi_note is set
# then), each of its own objects has it.
hardening_no_cfi_note=0
control_flow_checked() {
  local program=$1 compiler=$2 object lacking elf=0 bitcode=0 faults=0
  shift 2
  hardening_no_cfi_note=0
  if ! hardening_x86 "$program"; then
    echo "-- control-flow protection: not an x86 program"
    return 0
  fi
  if readelf -nW "$program" | grep -qE 'x86 feature: .*IBT, SHSTK'; then
    echo "-- control-flow protection: the program has the x86 feature note IBT, SHSTK"
    return 0
  fi
  lacking=$(hardening_start_files_lacking "$compiler")
  if [[ -z "$lacking" ]]; then
    echo "FAIL: control-flow protection: the program lacks the x86 feature note IBT, SHSTK, which every start file of $compiler has"
    return 1
  fi
  hardening_no_cfi_note=1
  for object in "$@"; do
    if [[ "$(head -c 4 "$object" | od -An -tx1 | tr -d ' ')" == 4243c0de ]]; then
      bitcode=$((bitcode + 1))  # LLVM bitcode, for link-time optimisation: no notes
    elif readelf -nW "$object" | grep -qE 'x86 feature: .*IBT, SHSTK'; then
      elf=$((elf + 1))
    else
      ((faults++ < 3)) && echo "FAIL: control-flow protection: ${object##*/CMakeFiles/} is compiled without it (no IBT, SHSTK note)"
    fi
  done
  ((faults > 3)) && echo "FAIL: control-flow protection: $((faults - 3)) more objects without it"
  if ((elf + bitcode + faults == 0)); then
    echo "FAIL: control-flow protection: no object file of the program to read"
    return 1
  fi
  echo "-- control-flow protection: the note IBT, SHSTK in each of the program's $elf objects" \
    "$( ((bitcode)) && echo "($bitcode LLVM bitcode objects, which have no notes, aside) ")but not in the program," \
    "since these start files lack it: $(tr '\n' ' ' <<<"$lacking")"
  ((faults == 0))
}

# hardening_checked PROGRAM COMPILER OBJECT...: the two checks above, then
# hardening-check's report, which must pass. Returns the number of faults.
hardening_fortify_compiled=0
hardening_checked() {
  local program=$1 compiler=$2 report faults=0 options=()
  shift 2
  control_flow_checked "$program" "$compiler" "$@" || faults=$((faults + 1))
  ((hardening_no_cfi_note)) && options=(--nocfprotection)
  if ((hardening_fortify_compiled)) &&
     ! readelf --dyn-syms -W "$program" | grep -qE ' __[a-z0-9_]+_chk(@|$)'; then
    echo "-- fortify: compiled with _FORTIFY_SOURCE (the compile commands), no call needs a check at run time"
    options+=(--nofortify)
  fi
  stack_clash_checked "$program" || faults=$((faults + 1))
  if command -v hardening-check >/dev/null; then
    echo "-- hardening-check ${options[*]}${options[*]:+ }${program##*/}:"
    report=$(hardening-check "${options[@]}" "$program") || {
      faults=$((faults + 1))
      report+=$'\n'"FAIL: hardening-check ${options[*]} reports a missing feature"
    }
    echo "$report"
  else
    echo "skipped: hardening-check: devscripts is not installed"
  fi
  return $faults
}
