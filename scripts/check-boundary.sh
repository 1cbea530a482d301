#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Keeps the host boundary: only host/ talks to the system. Fails, naming
# file and line, when a C++ file outside host/ includes a POSIX or Linux
# header, calls a libc time, file, process or environment function, or uses
# std::filesystem. Tests (name_test.cc, install/testing, tests/), fuzz
# targets and benchmarks may reach the system directly and are not checked.
# Usage: scripts/check-boundary.sh [ROOT]   (default: the repository)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# Headers of POSIX and Linux, and the C and C++ headers of time, signals,
# error numbers and the file system.
headers='unistd|fcntl|dirent|pwd|grp|poll|termios|spawn|dlfcn|pthread|sched|semaphore|signal|csignal|time|ctime|utime|errno|cerrno|glob|fnmatch|libgen|wordexp|syslog|mntent|paths|err|error|filesystem|sys/[a-z_/]+|linux/[a-z_/]+|asm/[a-z_/]+|netinet/[a-z_/]+|arpa/[a-z_/]+'
include_pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${headers})(\\.h)?>"

# libc functions of time, files, processes and the environment.
time_calls='time|clock|clock_gettime|gettimeofday|localtime|localtime_r|gmtime|gmtime_r|mktime|timegm|strftime|nanosleep|sleep|usleep|alarm'
file_calls='fopen|freopen|fdopen|tmpfile|open|openat|creat|close|read|write|pread|pwrite|lseek|fsync|fdatasync|ftruncate|truncate|stat|lstat|fstat|fstatat|access|faccessat|mkdir|mkdirat|rmdir|unlink|unlinkat|remove|rename|renameat|link|symlink|readlink|chmod|fchmod|chown|utimes|utimensat|futimens|opendir|fdopendir|readdir|closedir|realpath|getcwd|chdir|mkstemp|mkdtemp|dup|dup2|pipe|ioctl|fcntl|mmap|munmap|sendfile|copy_file_range'
process_calls='system|popen|pclose|fork|vfork|execl|execlp|execle|execv|execvp|execve|posix_spawn|posix_spawnp|wait|waitpid|kill|raise|signal|sigaction|getpid|getppid|getuid|geteuid|setsid|exit|_exit|_Exit|abort|atexit|quick_exit'
environment_calls='getenv|secure_getenv|setenv|unsetenv|putenv|clearenv'
export CALLS="${time_calls}|${file_calls}|${process_calls}|${environment_calls}"
export INCLUDES="$include_pattern"

mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cc' '*.h' '*.cpp' '*.hpp' |
  grep -v -E '^(host|tests|fuzz|bench)/|_test\.(cc|cpp)$|^install/testing/' || true)
[ ${#files[@]} -gt 0 ] || exit 0

# A call is the bare name, std::name or ::name followed by "(". Not one: a
# member call (".name(", "->name("), another namespace's or class's function
# ("ns::name("), a declaration ("Type name(") and a name the file defines
# itself ("auto name =", a lambda). Comments and string literals are
# stripped first.
found=$(perl -ne '
  BEGIN { $calls = $ENV{CALLS}; $includes = $ENV{INCLUDES}; }
  if ($. == 1) { %own = (); $text = ""; }
  $line = $_;
  $line =~ s{//.*$}{};
  $line =~ s{"(?:[^"\\]|\\.)*"}{""}g;
  while ($line =~ /\b(?:auto|const auto)\s*&?\s*([A-Za-z_]\w*)\s*=/g) { $own{$1} = 1; }
  $bad = $line =~ /$includes/ || $line =~ /std::filesystem/;
  while (!$bad && $line =~ /(^|[^\w.>:]|[^\w]std::|[^\w:]::)((?:$calls))\s*\(/g) {
    my ($before, $name) = ($1, $2);
    next if $own{$name};
    my $head = substr($line, 0, $-[2]);
    if ($before !~ /::$/ && $head =~ /([A-Za-z_][\w:<>]*)\s*[*&]?\s*$/) {
      next unless $1 =~ /^(return|else|do|throw|case|co_return|and|or|not)$/;
    }
    $bad = 1;
  }
  print "$ARGV:$.:$_" if $bad;
  close ARGV if eof;
' "${files[@]}")
if [ -n "$found" ]; then
  echo "check-boundary: system calls outside host/ (move them behind host/):" >&2
  echo "$found" >&2
  exit 1
fi
