#!/usr/bin/env bash
# Runs the package's tests with the interpreter the extension was built for
# ($LG_PYTHON, Debian's python3). In a sanitizer build the libraries and
# modules carry AddressSanitizer, whose runtime must be the first library
# of the process: $LG_PRELOAD names it and the interpreter starts with it
# preloaded (the tests drop it again for the peer programs they run).
set -u
python=${LG_PYTHON:-/usr/bin/python3}
if ! "$python" -c "import pytest, numpy" 2>/dev/null; then
  echo "python.lumograph: $python lacks pytest or numpy (scripts/setup.sh installs them)" >&2
  exit 1
fi
if [[ -n ${LG_PRELOAD:-} ]]; then
  export LD_PRELOAD="$LG_PRELOAD${LD_PRELOAD:+:$LD_PRELOAD}"
fi
exec "$python" -m pytest -q -p no:cacheprovider -o console_output_style=classic "$@"
