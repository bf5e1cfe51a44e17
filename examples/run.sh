# Runs the family on the files in this folder; KESTRA_BIN is the build's bin folder.
set -e
bin=${KESTRA_BIN:?}
show() {
  printf '\n$ %s\n' "$*"
  # The tools write DOS line ends; show them as plain lines here.
  sh -c "$*" | tr -d '\r'
}
cd "$(dirname "$0")"
PATH=$bin:$PATH
export PATH
show 'serkel kestra notes.txt'
show 'serkel -2 pipe redirect *.txt'
show 'serkel -a file word *.txt'
show 'pelmo memo.ws'
show 'brelo < letter.txt'
show 'hoxel'
show 'zett 2J | od -An -c'
show 'zett -v'
show 'tamby loan.dat'
show 'tamby -n loan.dat'
show 'vandry < mixed.txt'
show 'quorin < mixed.txt'
show 'quorin < mixed.txt | vandry'
