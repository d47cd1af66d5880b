# packages.sh - sourced by run-example and run-tests: installs the Debian
# packages a command needs and the machine lacks.
#
#   need_packages [--optional] PACKAGE[:CHECK]... [--optional PACKAGE[:CHECK]...]
#
# A package counts as present when dpkg has it installed or its CHECK (a
# command on PATH, or an absolute path) is there.  Run as root, the missing
# ones are named on one line and installed with apt-get; an optional one
# (after --optional) that the archive does not offer is named and left
# out, and the tests that need it skip saying so.  Run as another user, the
# one apt-get command to run is printed and the script stops with status 1.
# A machine without dpkg is left as it is: the build says what it lacks.

# present PACKAGE CHECK: the package or what it provides is there.
present() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || status=
  [ "${status##* }" = installed ] && return 0
  [ -n "$2" ] || return 1
  if [ "${2#/}" != "$2" ]; then [ -e "$2" ]; else command -v "$2" >/dev/null 2>&1; fi
}

# offered PACKAGE: the archive has a version of it to install.
offered() {
  local c
  c=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  [ -n "$c" ] && [ "$c" != "(none)" ]
}

need_packages() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  local me optional=0 item pkg check missing=() optional_missing=()
  me=$(basename "$0")
  for item in "$@"; do
    if [ "$item" = --optional ]; then optional=1; continue; fi
    pkg=${item%%:*}
    check=
    [ "$pkg" = "$item" ] || check=${item#*:}
    present "$pkg" "$check" && continue
    if [ "$optional" = 1 ]; then optional_missing+=("$pkg"); else missing+=("$pkg"); fi
  done
  [ ${#missing[@]} -eq 0 ] && [ ${#optional_missing[@]} -eq 0 ] && return 0
  local root=0
  [ "$(id -u)" = 0 ] && root=1
  if [ "$root" = 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null || echo "$me: apt-get update failed; trying with the package lists there are" >&2
  fi
  # An optional package the archive does not offer is left out; without
  # package lists (apt itself not known) nothing can be told, so it stays.
  for pkg in "${optional_missing[@]}"; do
    if offered "$pkg" || ! offered apt; then
      missing+=("$pkg")
    else
      echo "$me: $pkg is not offered by this machine's package archive; the tests that need it will be skipped" >&2
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$root" != 1 ]; then
    local update=
    offered apt || update="sudo apt-get update && "
    echo "$me: these packages are missing: ${missing[*]}; install them with:" >&2
    echo "  ${update}sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "$me: installing ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || {
    echo "$me: apt-get could not install ${missing[*]}" >&2
    exit 1
  }
}
