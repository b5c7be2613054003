# Shared by tests/scripts/install_package.sh and tools/source-packages.sh: the shared
# libraries a built program names in its dynamic section. Source it.

# needed_libraries PROGRAM: the NEEDED entries of PROGRAM (readelf -d), one a line.
needed_libraries() {
  readelf -dW "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}

# needs_only_libc PROGRAM: true when PROGRAM needs no shared library but the C library
# and the dynamic loader; otherwise prints the others and is false.
needs_only_libc() {
  local others
  others=$(needed_libraries "$1" |
    grep -vE '^(libc\.so\.[0-9]+|libc\.musl-[^/]+\.so\.[0-9]+|ld-linux[^/]*\.so\.[0-9]+|ld(64)?\.so\.[0-9]+)$' |
    tr '\n' ' ') || true
  [[ -z "$others" ]] || { echo "${others% }"; return 1; }
}
