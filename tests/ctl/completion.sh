#!/usr/bin/env bash
# The shell completions of darvctl: each script parses (bash -n, and zsh -n
# and fish -n where those shells are installed), and in a bash session
# `darvctl se<TAB>` offers search and set (and serve, the dashboard).
#   completion.sh DARVCTL_DIR
set -euo pipefail
dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools/darvctl/completions" && pwd)
bin=$1
fail=0
check() {
  if "$@"; then echo "ok: $*"; else echo "FAILED: $*"; fail=1; fi
}
check bash -n "$dir/darvctl.bash"
if command -v zsh >/dev/null; then check zsh -n "$dir/_darvctl"; else echo "skipped: zsh -n (no zsh)"; fi
if command -v fish >/dev/null; then check fish -n "$dir/darvctl.fish"; else echo "skipped: fish -n (no fish)"; fi

# An interactive bash with the script loaded, darvctl on its PATH: the
# completion function bound to darvctl answers `darvctl se`.
got=$(PATH="$bin:$PATH" bash --norc --noprofile -i 2>/dev/null <<EOS
source "$dir/darvctl.bash"
binding=\$(complete -p darvctl)
COMP_WORDS=(darvctl se); COMP_CWORD=1; COMP_LINE="darvctl se"; COMP_POINT=\${#COMP_LINE}
fn=\${binding#*-F }; fn=\${fn%% *}
"\$fn" darvctl se darvctl
echo "reply: \${COMPREPLY[*]}"
COMP_WORDS=(darvctl get 127.0.0.1 port.op); COMP_CWORD=3
"\$fn"
echo "keys: \${COMPREPLY[*]}"
EOS
)
echo "$got" | grep -E '^(reply|keys):' || true
check grep -qxE 'reply: search set( secret)?( serve)?' <<<"$got"
check grep -q '^keys: port.op-mode' <<<"$got"
exit $fail
