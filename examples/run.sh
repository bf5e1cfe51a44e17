#!/bin/sh
# Runs the family on the files in this folder: the tools in KESTRA_BIN (the
# build's bin folder) when it is set, else those on PATH, as installed.
set -e
if [ -n "${KESTRA_BIN:-}" ]; then
  PATH=$KESTRA_BIN:$PATH
  export PATH
fi
for tool in serkel pelmo brelo hoxel zett tamby vandry quorin; do
  command -v "$tool" >/dev/null || {
    echo "run.sh: $tool not found: install KESTRA, or set KESTRA_BIN to the build's bin folder" >&2
    exit 1
  }
done
show() {
  printf '\n$ %s\n' "$*"
  # The tools write DOS line ends; show them as plain lines here.
  sh -c "$*" | tr -d '\r'
}
cd "$(dirname "$0")"
show 'serkel kestra notes.txt'
show 'serkel -2 pipe redirect *.txt'
show 'serkel -a file word *.txt'
show 'pelmo memo.ws'
show 'pelmo letter.ws | grep -v "^\."'
show 'brelo < letter.txt'
show 'hoxel'
show 'zett 2J | od -An -c'
show 'zett -v'
show 'tamby loan.dat'
show 'tamby -n loan.dat'
show 'vandry < mixed.txt'
show 'quorin < mixed.txt'
show 'quorin < mixed.txt | vandry'
