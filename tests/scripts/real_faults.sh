#!/usr/bin/env bash
# Real faults, made for real: files and directories the program may not write,
# a directory and dangling links in the data file's place, a file system with
# no inode left and one mounted read-only, too few descriptors, a file size
# limit below the record (also inside the total), and closed standard handles.
# Each runs in a scratch directory or mount that is removed again. Every run
# must end with its report line and the error's number as its status (or its
# normal end, status 0; the refusal, status 1), leave the
# data file as it was (or with the new total where it was written), and create
# nothing else.
set -uo pipefail
# shellcheck source=lib/faults.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.sh"

[ "$(id -u)" = 0 ] || skip "the real faults need root (mounts, other users, limits)"

scratch=$(mktemp -d)
chmod 0755 "$scratch"
mounts=()
cleanup() {
  local point
  for point in "${mounts[@]}"; do umount "$point" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
make_records "$scratch"
chmod 0644 "$scratch/answer"
# The build tree may lie where another user cannot go (a checkout under /root or a
# 0700 home): every run uses a copy in the scratch directory.
cp "$binary" "$scratch/mervantic"
chmod 0755 "$scratch/mervantic"
binary=$scratch/mervantic

faults=0
skipped=0
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# fresh NAME: an empty directory for one case, which every user may enter.
fresh() {
  local dir=$scratch/$1
  rm -rf "$dir"
  mkdir "$dir"
  chmod 0777 "$dir"
  echo "$dir"
}

# run DIR [PREFIX...]: the program in DIR, answering 1500, output in $scratch/out.
run() {
  local dir=$1
  shift
  within "a run in $(basename "$dir")${*:+ under $*}" "$dir" "$@" "$binary" \
    <"$scratch/answer" >"$scratch/out" 2>/dev/null
  faults=$((faults + 1))
}

# expect_end NAME STATUS TEXT LOCATION: the run ended with that status and the
# report line of TEXT at LOCATION ("confirmed" for the normal end).
expect_end() {
  local name=$1 want_status=$2 text=$3 location=$4
  [ "$status" = "$want_status" ] || fail "$name: exit status $status, not $want_status"
  if [ "$text" = confirmed ]; then
    ends_with "$scratch/out" "$confirmation" || fail "$name: no confirmation: $(tail -c 100 "$scratch/out" | od -c | head -4)"
  else
    ends_with "$scratch/out" $'\r\n'"$text$report_marker$location"$'\r\n' ||
      fail "$name: not ended by '$text' at $location: $(tail -c 100 "$scratch/out" | od -c | head -4)"
  fi
}

# expect_entries NAME DIR ENTRY...: DIR holds exactly these names.
expect_entries() {
  local name=$1 dir=$2
  shift 2
  local want have
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')
  have=$(ls -A "$dir" | sort | tr '\n' ' ')
  [ "$have" = "$want" ] || fail "$name: the directory holds '$have', not '$want'"
}

# expect_file NAME FILE original|answered|empty
expect_file() {
  local name=$1 file=$2 want=$3
  case $want in
    empty) [ -f "$file" ] && [ ! -L "$file" ] && [ ! -s "$file" ] || fail "$name: $file is not an empty file" ;;
    *) cmp -s "$scratch/$want" "$file" || fail "$name: $file is not the $want record: $(cmp -l "$scratch/$want" "$file" 2>&1 | head -3 | tr '\n' ' ')" ;;
  esac
}

# --- Files and directories another user may not write -----------------------
within "the credits as user 65534" "$scratch" "${nobody[@]}" "$binary" /ver </dev/null >/dev/null 2>&1
if [ "$status" = 0 ]; then
  dir=$(fresh read-only-file)
  cp "$scratch/original" "$dir/SYSTEM.DAT"
  chmod 0444 "$dir/SYSTEM.DAT"
  run "$dir" "${nobody[@]}"
  expect_end "read-only SYSTEM.DAT" 75 "Path/File access error" 0046
  expect_file "read-only SYSTEM.DAT" "$dir/SYSTEM.DAT" original
  expect_entries "read-only SYSTEM.DAT" "$dir" SYSTEM.DAT

  dir=$(fresh unwritable-directory)
  chmod 0555 "$dir"
  run "$dir" "${nobody[@]}"
  expect_end "missing file, unwritable directory" 75 "Path/File access error" 0046
  expect_entries "missing file, unwritable directory" "$dir"

  # A directory that may be searched and written but not listed: the exact
  # spelling is opened by its name; another spelling cannot be found, and no
  # second, empty SYSTEM.DAT may be made beside it.
  dir=$(fresh unlistable-exact)
  cp "$scratch/original" "$dir/SYSTEM.DAT"
  chmod 0666 "$dir/SYSTEM.DAT"
  chmod 0333 "$dir"
  run "$dir" "${nobody[@]}"
  expect_end "unlistable directory, SYSTEM.DAT" 0 confirmed ""
  expect_file "unlistable directory, SYSTEM.DAT" "$dir/SYSTEM.DAT" answered
  expect_entries "unlistable directory, SYSTEM.DAT" "$dir" SYSTEM.DAT

  dir=$(fresh unlistable-other-spelling)
  cp "$scratch/original" "$dir/system.dat"
  chmod 0666 "$dir/system.dat"
  chmod 0333 "$dir"
  run "$dir" "${nobody[@]}"
  expect_end "unlistable directory, system.dat" 75 "Path/File access error" 0046
  expect_file "unlistable directory, system.dat" "$dir/system.dat" original
  expect_entries "unlistable directory, system.dat" "$dir" system.dat
else
  echo "skipped: user 65534 cannot run $binary here: no setpriv, or $(dirname "$scratch") is closed to other users (read-only file, unwritable and unlistable directory)"
  skipped=$((skipped + 4))
fi

# --- Something other than a file in the data file's place ------------------
for spelling in SYSTEM.DAT system.dat; do
  dir=$(fresh "directory-$spelling")
  mkdir "$dir/$spelling"
  run "$dir"
  expect_end "a directory named $spelling" 75 "Path/File access error" 0046
  [ -d "$dir/$spelling" ] && [ -z "$(ls -A "$dir/$spelling")" ] || fail "the directory $spelling was changed"
  expect_entries "a directory named $spelling" "$dir" "$spelling"

  # A dangling link: the exclusive create meets it and leaves it alone, the
  # second open does not find the file.
  dir=$(fresh "dangling-$spelling")
  ln -s nowhere/target "$dir/$spelling"
  run "$dir"
  expect_end "a dangling link named $spelling" 53 "File not found" 0046
  [ -L "$dir/$spelling" ] && [ "$(readlink "$dir/$spelling")" = nowhere/target ] ||
    fail "the dangling link $spelling was changed"
  expect_entries "a dangling link named $spelling" "$dir" "$spelling"
done

# --- File systems: no inode left, mounted read-only ------------------------
dir=$(fresh no-inode)
if mount -t tmpfs -o size=1m,nr_inodes=4,mode=0777 mervantic-faults "$dir" 2>/dev/null; then
  mounts+=("$dir")
  n=0
  while touch "$dir/filler$n" 2>/dev/null; do n=$((n + 1)); done
  run "$dir"
  expect_end "no free inode" 67 "Too many files" 0046
  [ ! -e "$dir/SYSTEM.DAT" ] || fail "no free inode: SYSTEM.DAT was made"
  umount "$dir" && mounts=("${mounts[@]/$dir/}")

  dir=$(fresh read-only-mount)
  mount -t tmpfs -o size=1m,mode=0777 mervantic-faults "$dir"
  mounts+=("$dir")
  cp "$scratch/original" "$dir/SYSTEM.DAT"
  mount -o remount,ro "$dir"
  run "$dir"
  expect_end "read-only mount" 70 "Permission denied" 0046
  expect_file "read-only mount" "$dir/SYSTEM.DAT" original
  expect_entries "read-only mount" "$dir" SYSTEM.DAT
  umount "$dir" && mounts=("${mounts[@]/$dir/}")

  dir=$(fresh read-only-mount-missing)
  mount -t tmpfs -o size=1m,mode=0777,ro mervantic-faults "$dir"
  mounts+=("$dir")
  run "$dir"
  expect_end "read-only mount, missing file" 70 "Permission denied" 0046
  expect_entries "read-only mount, missing file" "$dir"
  umount "$dir" && mounts=("${mounts[@]/$dir/}")
else
  echo "skipped: tmpfs cannot be mounted here (no free inode, read-only mount)"
  skipped=$((skipped + 3))
fi

# --- Limits -----------------------------------------------------------------
if program_is_static; then
  dir=$(fresh descriptors)
  cp "$scratch/original" "$dir/SYSTEM.DAT"
  run "$dir" prlimit --nofile=3:3
  expect_end "RLIMIT_NOFILE 3" 75 "Path/File access error" 0046
  expect_file "RLIMIT_NOFILE 3" "$dir/SYSTEM.DAT" original
  expect_entries "RLIMIT_NOFILE 3" "$dir" SYSTEM.DAT
else
  # The dynamic loader needs a descriptor of its own to load the libraries.
  echo "skipped: RLIMIT_NOFILE 3 needs the statically linked program"
  skipped=$((skipped + 1))
fi

# A limit that the record's write would pass: before it, inside the total
# (bytes 3-6) and after it. The write is refused before any byte goes in, the
# file closed, 61 raised.
for limit in 0 1 3 4 5 6 7 100 407; do
  dir=$(fresh "file-size-$limit")
  cp "$scratch/original" "$dir/SYSTEM.DAT"
  # Standard output is a pipe, which the limit does not cut. SIGXFSZ at its
  # default, as this script (and timeout) leave it: the program must not die of it.
  within "RLIMIT_FSIZE $limit" "$dir" prlimit --fsize=$limit:$limit "$binary" \
    <"$scratch/answer" 2>/dev/null > >(cat >"$scratch/out")
  wait $!  # the pipe's reader
  faults=$((faults + 1))
  expect_end "RLIMIT_FSIZE $limit" 61 "Disk full" 00E5
  expect_file "RLIMIT_FSIZE $limit" "$dir/SYSTEM.DAT" original
  expect_entries "RLIMIT_FSIZE $limit" "$dir" SYSTEM.DAT
done
# The shell's own limit, in blocks.
dir=$(fresh file-size-ulimit)
cp "$scratch/original" "$dir/SYSTEM.DAT"
# shellcheck disable=SC2016  # the words of the inner shell
within "ulimit -f 0" "$dir" bash -c 'ulimit -f 0 && exec "$0"' "$binary" \
  <"$scratch/answer" 2>/dev/null > >(cat >"$scratch/out")
wait $!
faults=$((faults + 1))
expect_end "ulimit -f 0" 61 "Disk full" 00E5
expect_file "ulimit -f 0" "$dir/SYSTEM.DAT" original

# --- Standard handles closed at start ---------------------------------------
# A closed handle is taken over by /dev/null before the data file is opened,
# so no byte of the dialogue can land in the file.
closed_run() {
  local dir=$1 closing=$2 name="handle $2 closed in $(basename "$1")"
  faults=$((faults + 1))
  case $closing in
    0) within "$name" "$dir" "$binary" 0<&- >"$scratch/out" 2>/dev/null ;;
    1) within "$name" "$dir" "$binary" <"$scratch/answer" 1>&- 2>/dev/null ;;
    2) within "$name" "$dir" "$binary" <"$scratch/answer" >"$scratch/out" 2>&- ;;
    all) within "$name" "$dir" "$binary" 0<&- 1>&- 2>&- ;;
  esac
}
for closing in 0 1 2 all; do
  : >"$scratch/out"
  dir=$(fresh "closed-$closing")
  cp "$scratch/original" "$dir/SYSTEM.DAT"
  closed_run "$dir" "$closing"
  want=0
  case $closing in 0 | all) want=62 ;; esac  # no answer can come: error 62
  [ "$status" = "$want" ] || fail "handle $closing closed: exit status $status, not $want"
  case $closing in
    0) expect_end "standard input closed" 62 "Input past end of file" 00B4
       expect_file "standard input closed" "$dir/SYSTEM.DAT" original ;;
    2) expect_end "standard error closed" 0 confirmed ""
       expect_file "standard error closed" "$dir/SYSTEM.DAT" answered ;;
    1) expect_file "standard output closed" "$dir/SYSTEM.DAT" answered ;;
    all) expect_file "all three closed" "$dir/SYSTEM.DAT" original ;;
  esac
  expect_entries "handle $closing closed" "$dir" SYSTEM.DAT

  # Nothing there: the file made now is the lowest free descriptor's unless
  # the handles were taken first; it must stay empty.
  dir=$(fresh "closed-$closing-missing")
  closed_run "$dir" "$closing"
  [ "$status" = 1 ] || fail "handle $closing closed, missing file: exit status $status, not 1"
  expect_file "handle $closing closed, missing file" "$dir/SYSTEM.DAT" empty
  expect_entries "handle $closing closed, missing file" "$dir" SYSTEM.DAT
done

echo "real faults: $faults made, $skipped skipped, $failures failed"
[ "$faults" -gt 0 ] || skip "no real fault could be made here"
[ "$failures" = 0 ]
