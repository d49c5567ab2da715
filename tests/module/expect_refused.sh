#!/usr/bin/env bash
# Passes when a check refuses its input for the given reason: the command
# fails and its output contains TEXT. A check that cannot fail proves nothing.
#
#   expect_refused.sh TEXT COMMAND...
set -uo pipefail
text=$1
shift
output=$("$@" 2>&1)
status=$?
echo "$output"
if [ $status -eq 0 ]; then echo "expected a refusal, the check accepted it"; exit 1; fi
if ! grep -qF -- "$text" <<<"$output"; then echo "refused, but not for: $text"; exit 1; fi
exit 0
