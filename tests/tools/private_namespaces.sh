#!/bin/sh
# usage: private_namespaces.sh <command> [<argument> ...]
# Runs the command in a network and a mount namespace of its own (mounts private). A user who is
# not root gets both inside a user namespace of its own, mapped to root there; the kernel must then
# allow unprivileged user namespaces. Where it does not, unshare says why and the test fails: it
# never runs on the host's network.
set -eu
if [ "$(id -u)" = 0 ]; then
  exec unshare -n -m --propagation private -- "$@"
fi
exec unshare -r -n -m --propagation private -- "$@"
