#!/bin/sh
# usage: private_namespaces.sh <command> [<argument> ...]
#        private_namespaces.sh --check
# Runs the command in a network and a mount namespace of its own (mounts private). A user who is
# not root gets both inside a user namespace of its own, mapped to root there; the kernel must then
# allow unprivileged user namespaces. Where it does not, unshare says why and the test fails: it
# never runs on the host's network. --check tries the same (with a mount, which AppArmor's
# restriction refuses after the user namespace was granted) and, when refused, names the kernel
# settings that decide it.
set -eu
unshare_private() {
  if [ "$(id -u)" = 0 ]; then
    exec unshare -n -m --propagation private -- "$@"
  fi
  exec unshare -r -n -m --propagation private -- "$@"
}
if [ "${1:-}" != "--check" ]; then
  unshare_private "$@"
fi

# setting <sysctl name> <value that refuses>: the line that names it, with its value here.
setting() {
  file="/proc/sys/$(echo "$1" | tr . /)"
  if [ ! -r "$file" ]; then
    printf '  %-48s not on this kernel\n' "$1"
    return
  fi
  value="$(cat "$file")"
  if [ "$value" = "$2" ]; then
    printf '  %-48s is %s: refuses\n' "$1" "$value"
  else
    printf '  %-48s is %s\n' "$1" "$value"
  fi
}
if why="$( (unshare_private sh -c 'mount -t tmpfs tmpfs /dev/shm') 2>&1)"; then
  exit 0
fi
{
  if [ "$(id -u)" = 0 ]; then
    echo "The tests need network and mount namespaces of their own, which are refused here even to root:"
    echo "  ${why:-unshare failed}"
    echo "Root needs CAP_SYS_ADMIN for them, which a container may withhold."
    exit 1
  fi
  echo "The tests need network and mount namespaces of their own; a user who is not root ($(id -un)) gets"
  echo "them inside a user namespace, and this kernel refuses one:"
  echo "  ${why:-unshare failed}"
  echo "The kernel settings that allow unprivileged user namespaces (sysctl, as root):"
  setting kernel.unprivileged_userns_clone 0
  setting user.max_user_namespaces 0
  setting kernel.apparmor_restrict_unprivileged_userns 1
  echo "They are allowed with kernel.unprivileged_userns_clone=1, user.max_user_namespaces above 0 and"
  echo "kernel.apparmor_restrict_unprivileged_userns=0 (e.g. sysctl -w user.max_user_namespaces=15000);"
  echo "or run the tests as root."
} >&2
exit 1
