#!/usr/bin/env bash
# Fails when the portable layers (corvane_util, corvane_platform, …,
# corvane_app) reach for the operating system: an include of a system
# library's or POSIX header, or of the Linux side, the desktop shell or the
# programs, anywhere under src/ outside src/os/ and src/shell/, or a call into
# C code that is neither ISO C, the C++ runtime, what the C++ library's own
# headers call on glibc, SQLite, whisper.cpp nor speexdsp. Anything else belongs behind a platform interface
# (src/platform/*.h) with its implementation in src/os/linux/.
# It also fails when an include climbs: each folder under src/ may include
# only the folders below it (the table mirrors the CMake targets' links).
#   tools/check-layers.sh <source dir> [portable archive…]
# Without archives only the includes are checked.
set -euo pipefail
source_dir=$1
shift
failed=0
[[ -d "$source_dir/src/util" && -d "$source_dir/src/os/linux" ]] || { echo "no sources at $source_dir"; exit 2; }
for archive in "$@"; do
  [[ -f "$archive" ]] || { echo "no archive $archive"; exit 2; }
done

# Reports the includes under `folder` matching `pattern` (outside
# src/os/ and src/shell/ unless the folder is inside them).
forbid_includes() {  # message pattern folder
  local found
  found=$(grep -rnE "^\s*#\s*include\s*$2" "$3" --include='*.cpp' --include='*.h' |
          { [[ "$3" == "$source_dir/src" ]] && grep -vE "^$source_dir/src/(os|shell)/" || cat; } || true)
  if [[ -n "$found" ]]; then
    echo "$1:"
    echo "$found"
    failed=1
  fi
}

# Headers the portable layers may not include.
forbidden_headers='gtk/|gdk/|glib|gio/|webkit2/|libsoup/|pulse/|curl/|libsecret/|X11/|linux/|unistd\.h|sched\.h|netdb\.h|fcntl\.h|sys/|semaphore\.h|pthread\.h|dirent\.h|spawn\.h|dlfcn\.h|poll\.h|signal\.h|netinet/|arpa/|termios\.h|pwd\.h|glob\.h|wordexp\.h'
forbid_includes "System headers in the portable layers (move the code behind a platform interface)" \
  "<($forbidden_headers)" "$source_dir/src"
# Nor the Linux side itself, the shell, nor the programs: the core knows the
# interfaces.
forbid_includes "The portable layers include a layer above them" \
  '"(os/|shell/|desktop/|console/)' "$source_dir/src"
# The desktop shell is handed callbacks; it does not reach into the commands,
# the app's start-up or the overlay policy.
forbid_includes "The desktop shell includes the app's wiring or policies" \
  '"(commands/|app/startup\.h|overlay/)' "$source_dir/src/shell/gtk"

# Which folder may include which: the layers below it, as its target links
# them. A folder missing here is refused until it is given its place.
declare -A may_include=(
  [util]=""
  [platform]="util"
  [protocol]="util"
  [db]="util platform"
  [audio]="util platform protocol db"
  [ai]="util platform protocol db"
  [transcribe]="util platform protocol db"
  [system]="util platform protocol"
  [export]="util platform db"
  [notifications]="util platform protocol db audio system"
  [auto_record]="util platform protocol db audio system"
  [overlay]="util platform"
  [processing]="util platform protocol db ai transcribe"
  [commands]="util platform protocol db audio ai transcribe processing export overlay"
  [app]="util platform protocol db audio ai transcribe processing system export notifications auto_record overlay commands"
  [os/linux]="util platform"
  [shell/gtk]="util platform protocol os/linux"
)

# Sets `layer` to the table's folder that a path under src/ (or an include)
# belongs to: the longest one it starts with.
layer_of() {
  local folder
  layer=""
  for folder in "${!may_include[@]}"; do
    if [[ "$1" == "$folder/"* && ${#folder} -gt ${#layer} ]]; then layer=$folder; fi
  done
}

climbing=""
include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
while IFS= read -r file; do
  layer_of "${file#"$source_dir/src/"}"
  from=$layer
  [[ -n "$from" ]] || { climbing+="$file: a folder without a place in the layer table"$'\n'; continue; }
  line_number=0
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    [[ "$line" =~ $include_pattern ]] || continue
    layer_of "${BASH_REMATCH[1]}"
    [[ -z "$layer" || "$layer" == "$from" ]] && continue
    [[ " ${may_include[$from]} " == *" $layer "* ]] && continue
    climbing+="$file:$line_number:$line ($from may not include $layer)"$'\n'
  done <"$file"
done < <(find "$source_dir/src" -name '*.cpp' -o -name '*.h')
if [[ -n "$climbing" ]]; then
  echo "Includes that climb the layers (a subsystem reaches the composition root or a layer above it):"
  printf '%s' "$climbing"
  failed=1
fi

# C symbols the portable layers may call.
allowed=(
  # ISO C (and the checked forms a hardened build calls instead)
  _Exit abort getenv strtod strtoll strtoull strchr strcmp strlen memchr memcmp memcpy memmove memset
  tolower toupper isalnum localeconv snprintf fprintf fflush fopen fclose fread fwrite fseek ftell feof
  ferror setvbuf stderr stdout cos sin floor ceil round llround sqrt sqrtf ldexp log __stack_chk_fail
  # glibc's sincos, which GCC calls for a sin and a cos of one angle
  sincos
  # the C++ runtime
  __cxa_allocate_exception __cxa_atexit __cxa_bad_cast __cxa_begin_catch __cxa_end_catch
  __cxa_free_exception __cxa_guard_abort __cxa_guard_acquire __cxa_guard_release
  __cxa_init_primary_exception __cxa_pure_virtual __cxa_rethrow __cxa_thread_atexit __cxa_throw
  __dso_handle __dynamic_cast __gxx_personality_v0 _Unwind_Resume _GLOBAL_OFFSET_TABLE_
  __cpu_features2 __cpu_indicator_init
  # what libstdc++'s headers (threads, atomic waits, sleeping) and fmt's
  # time formatting call on glibc; another C library brings its own
  __once_proxy __errno_location __libc_single_threaded pthread_cond_clockwait pthread_mutex_lock
  pthread_mutex_unlock pthread_once pthread_self sched_yield nanosleep syscall localtime_r
)
# Sanitizer builds call their runtimes too.
allowed_pattern="^($(IFS='|'; echo "${allowed[*]}")|__[a-z0-9_]+_chk|sqlite3_[a-z0-9_]+|whisper_[a-z0-9_]+|speex_[a-z0-9_]+|__(asan|ubsan|tsan|sanitizer)_[A-Za-z0-9_]+)$"
for archive in "$@"; do
  symbols=$(nm -u --no-demangle "$archive")
  unexpected=$(echo "$symbols" | awk '/^ +U /{print $2}' | grep -v '^_Z' | sort -u | grep -vE "$allowed_pattern" || true)
  if [[ -n "$unexpected" ]]; then
    echo "$(basename "$archive") calls into the system beyond the allowed C symbols:"
    echo "$unexpected" | sed 's/^/  /'
    failed=1
  fi
done

[[ $failed == 0 ]] && echo "the portable layers are free of system libraries"
exit $failed
