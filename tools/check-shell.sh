#!/usr/bin/env bash
# Checks the shell scripts: shellcheck finds nothing (.shellcheckrc) and
# they follow the one style that shfmt reads from .editorconfig (4 spaces,
# case items indented). Lists what it finds and exits with status 1 if
# there is anything.
#
#   tools/check-shell.sh            check every tracked script
#   tools/check-shell.sh FILE...    check only these files
#   tools/check-shell.sh --fix      rewrite the scripts in shfmt's style instead
#
# SHELLCHECK and SHFMT name the binaries (defaults: shellcheck, shfmt).
set -euo pipefail
cd "$(dirname "$0")/.."

shellcheck=${SHELLCHECK:-shellcheck}
shfmt=${SHFMT:-shfmt}
fix=0
if [[ ${1:-} == --fix ]]; then
    fix=1
    shift
fi

if (($# > 0)); then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- '*.sh' .ci/run)
fi
for tool in "$shellcheck" "$shfmt"; do
    command -v "$tool" >/dev/null || {
        echo "check-shell: $tool is not installed (tools/install-deps.sh ci installs it)" >&2
        exit 2
    }
done

if ((fix)); then
    "$shfmt" -w -- "${files[@]}"
    exit 0
fi

status=0
"$shellcheck" -x -- "${files[@]}" || status=1
unformatted=$("$shfmt" -l -- "${files[@]}") || status=1
if [[ -n $unformatted ]]; then
    echo "check-shell: these scripts do not follow shfmt's style (.editorconfig):" >&2
    printf '  %s\n' "$unformatted" >&2
    echo "see the changes with: $shfmt -d FILE; apply them with: tools/check-shell.sh --fix FILE" >&2
    status=1
fi
((status == 0)) && echo "check-shell: ${#files[@]} scripts pass shellcheck and follow shfmt's style"
exit $status
