#!/usr/bin/env bash
# Two checks over the source text, no build needed:
# - the modules of src/ form a ladder: a file may include its own module and
#   the modules below it, never one above (so the include graph has no
#   circle, and nothing below src/app includes the main window's headers);
# - every C and C++ file is in the committed clang-format style.
# Exits non-zero, naming each offending line or file.
set -euo pipefail
cd "$(dirname "$0")/.."

# Bottom to top. The core (no widgets) ends with shell; ui and editors hold
# the windows and controls; app composes them.
ladder=(platform settings lyrics playlist skins playback imageserver shell ui editors app)

declare -A rank
for i in "${!ladder[@]}"; do
    rank[${ladder[$i]}]=$i
done

status=0
while IFS= read -r file; do
    module=${file#src/}
    module=${module%%/*}
    if [ -z "${rank[$module]+set}" ]; then
        echo "$file: module '$module' is not on the ladder in scripts/check-source.sh"
        status=1
        continue
    fi
    while IFS=: read -r line target; do
        used=${target%%/*}
        [ "$used" = "$module" ] && continue
        if [ -z "${rank[$used]+set}" ]; then
            echo "$file:$line: includes \"$target\" of a module not on the ladder"
            status=1
        elif [ "${rank[$used]}" -gt "${rank[$module]}" ]; then
            echo "$file:$line: $module includes \"$target\", which is above it"
            status=1
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$file" |
        sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done < <(find src -name '*.cpp' -o -name '*.h' | sort)

format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null; then
    echo "$format is missing (scripts/deps.sh --tests installs it)"
    exit 1
fi
unformatted=()
while IFS= read -r file; do
    "$format" --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(find src tests decoder bench fuzz tools \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
if [ ${#unformatted[@]} -gt 0 ]; then
    printf '%s: not in the clang-format style (clang-format -i fixes it)\n' "${unformatted[@]}"
    status=1
fi
exit $status
