#!/usr/bin/env bash
# Lists the production classes that are too big, and fails if one is left outside the
# waiting list below. It reads the sources with Universal Ctags (Debian's universal-ctags),
# so it needs no build.
#
#   scripts/class-size.sh [--all]
#
# A class is too big with more than 300 lines of implementation or more than 25 public
# members. The rule, roughly, as Ctags sees the code:
# - implementation: the lines (first to last, comments and blank lines included) of every
#   member function defined in a .cpp file, in the class body there or as Class::Name;
#   a class spread over several .cpp files adds them up; functions defined in headers
#   are not counted;
# - public members: the public member functions declared in the class body, counted by
#   name (overloads once); constructors, the destructor and operators are left out, and
#   so are data members (a plain struct's fields cost nothing) and Qt signals (what the
#   class announces, not what others call);
# - a nested class counts on its own (Outer::Inner), a class in an anonymous namespace
#   under its enclosing namespace's name.
# Only the production folders are read; tests/ and benchmarks/ are not. --all lists every
# class with its figures, biggest first.
set -euo pipefail
cd "$(dirname "$0")/.."

implLimit=300
publicLimit=25

# Classes too big today, each with why it waits; a row is "Class|reason". Their figures
# are printed on every run so the progress shows; remove a row when its class is in bounds.
waiting=(
)

all=0
if [ "${1:-}" = "--all" ]; then
  all=1
  shift
fi
if [ $# -ne 0 ]; then
  echo "usage: scripts/class-size.sh [--all]" >&2
  exit 2
fi
if ! ctags --version 2>/dev/null | grep -q "Universal Ctags"; then
  echo "class-size: Universal Ctags (package universal-ctags) is not installed" >&2
  exit 77
fi

folders=(link bench editor analysis app cli sim)

# One line a class: implementation lines, public members, class name. An entry with an
# access field is a declaration in the class body; an out-of-class definition has none.
figures=$(ctags -o - -R --languages=C++ --kinds-C++=pf --fields=+neKa "${folders[@]}" |
  awk -F'\t' '{
      kind = ""; scope = ""; access = ""; first = 0; last = 0
      for (i = 4; i <= NF; i++) {
        if ($i ~ /^line:/) first = substr($i, 6)
        else if ($i ~ /^end:/) last = substr($i, 5)
        else if ($i ~ /^(class|struct):/) { scope = $i; sub(/^[a-z]+:/, "", scope) }
        else if ($i ~ /^access:/) access = substr($i, 8)
        else if ($i == "function" || $i == "prototype") kind = $i
      }
      if (scope == "") next
      gsub(/__anon[0-9a-f]+::/, "", scope)
      known[scope] = 1
      if ($2 ~ /\.cpp$/ && kind == "function" && last >= first) impl[scope] += last - first + 1
      if (access != "public") next
      short = scope
      sub(/.*::/, "", short)
      if ($1 == short || $1 ~ /^~/ || $1 ~ /^operator/) next
      if (!((scope, $1) in seen)) { seen[scope, $1] = 1; pub[scope]++ }
    }
    END { for (s in known) printf "%d %d %s\n", impl[s], pub[s], s }' |
  sort -k1,1nr -k2,2nr -k3,3)

reasonOf() {
  local w
  for w in "${waiting[@]}"; do
    if [ "${w%%|*}" = "$1" ]; then
      echo "${w#*|}"
      return
    fi
  done
}

failed=0
declare -A found=()
printf '%6s %7s  %s\n' lines public class
while read -r lines public name; do
  [ -z "$lines" ] && continue
  found[$name]=1
  reason=$(reasonOf "$name")
  big=0
  [ "$lines" -gt "$implLimit" ] || [ "$public" -gt "$publicLimit" ] && big=1
  if [ -n "$reason" ]; then
    note="  (waiting: $reason)"
    [ "$big" -eq 0 ] && note="  (waiting, now in bounds: take it off the waiting list)"
  elif [ "$big" -eq 1 ]; then
    note="  TOO BIG"
    failed=1
  elif [ "$all" -eq 0 ]; then
    continue
  else
    note=""
  fi
  printf '%6d %7d  %s%s\n' "$lines" "$public" "$name" "$note"
done <<<"$figures"

for w in "${waiting[@]}"; do
  name=${w%%|*}
  [ -n "${found[$name]:-}" ] || echo "class-size: $name on the waiting list is gone: take it off"
done

if [ "$failed" -ne 0 ]; then
  echo "class-size: classes over $implLimit lines of implementation or $publicLimit public" \
    "members (split them by what they do)" >&2
fi
exit "$failed"
