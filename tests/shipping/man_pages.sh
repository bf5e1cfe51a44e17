#!/usr/bin/env bash
# The manual pages.
# TOOLS_DIR holds each tool's page beside its source (NAME/NAME.1) and the
# family page (kestra.7).
#   man_pages.sh lint TOOLS_DIR TOOL...    every page of the family lints clean
#                                          and has the sections a reader looks for
#   man_pages.sh options TOOLS_DIR BIN_DIR TOOL...
#                                          every option letter a built tool
#                                          accepts is documented in its page
#   man_pages.sh width TOOLS_DIR TOOL...   every page fits 80 columns as man
#                                          (groff) and mandoc lay it out
set -u
mode=$1 tools=$2
shift 2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
command -v mandoc >/dev/null || { echo "mandoc is not installed (apt-get install mandoc)"; exit 1; }

sections_1=("NAME" "SYNOPSIS" "DESCRIPTION" "OPTIONS" "EXIT STATUS" "EXAMPLES" "SEE ALSO")
sections_7=("NAME" "DESCRIPTION" "EXAMPLES" "SEE ALSO")

lint() {
  local page=$1
  shift
  [ -f "$page" ] || { fail "$page is missing"; return; }
  local messages
  # Style notes (such as a cross-reference to a page this machine lacks)
  # depend on the machine; warnings and errors do not.
  messages=$(mandoc -T lint -W warning "$page" 2>&1) || fail "$page: mandoc -T lint failed"
  [ -z "$messages" ] || fail "$page: $messages"
  local section
  for section in "$@"; do
    grep -qx "\.Sh $section" "$page" || fail "$page has no $section section"
  done
}

# The option letters of a help text's option lines ("-n", "-?", ...) in lower case.
help_letters() {
  awk '/options:/ { on = 1 } on && !/options:/ && (/(usage|input|output|notes):/ || /^[[:space:]]*$/) { on = 0 } on' |
    grep -oE '(^|[[:space:]])-[^[:space:]-]([[:space:]]|$)' | tr -d ' \t-' | tr 'A-Z' 'a-z' | sort -u
}

options() {
  local bin=$1 tool=$2
  local page=$tools/$tool/$tool.1
  [ -f "$page" ] || { fail "$page is missing"; return; }
  # zett's help pauses for a key from the controlling terminal: run without one.
  local help
  help=$(setsid -w "$bin/$tool" '-?' </dev/null | tr -d '\r')
  local letters
  letters=$(printf '%s\n' "$help" | help_letters)
  [ -n "$letters" ] || fail "$tool: no option lines in its help text"
  letters=$(printf '%s\nv\n?\n' "$letters" | sort -u)
  local section
  section=$(mandoc -T ascii "$page" 2>/dev/null | sed 's/.\x08//g' | awk '/^[^ ]/ { on = ($0 == "OPTIONS") } on')
  local letter
  while IFS= read -r letter; do
    [ -n "$letter" ] || continue
    printf '%s\n' "$section" | awk -v opt="-$letter" '$1 == opt { found = 1 } END { exit !found }' ||
      fail "$tool accepts -$letter, but OPTIONS in $page does not list it"
  done <<<"$letters"
}

# Laid out by groff as man does on an 80-column terminal, and by mandoc at
# its own width: no line wider than 80 columns, no message from groff (such
# as a line it cannot break), and no line pushed far right, which is what a
# table cell wider than its column becomes.
width() {
  local page=$1 renderer text messages
  [ -f "$page" ] || { fail "$page is missing"; return; }
  for renderer in groff mandoc; do
    if [ $renderer = groff ]; then
      messages=$(groff -t -mandoc -Tascii -P-cbou "$page" 2>&1 >/dev/null)
      [ -z "$messages" ] || fail "$page under groff: $messages"
      text=$(groff -t -mandoc -Tascii -P-cbou "$page" 2>/dev/null)
    else
      text=$(mandoc -T ascii "$page" 2>/dev/null | sed 's/.\x08//g')
    fi
    printf '%s\n' "$text" | awk -v page="$page" -v renderer=$renderer '
      length > 80 { printf "FAIL: %s under %s: %d columns: %s\n", page, renderer, length, $0; bad = 1 }
      match($0, /^ */) && RLENGTH >= 40 { printf "FAIL: %s under %s: a cell wrapped far right: %s\n", page, renderer, $0; bad = 1 }
      END { exit bad }' || failed=1
  done
}

case $mode in
  lint)
    for tool in "$@"; do lint "$tools/$tool/$tool.1" "${sections_1[@]}"; done
    lint "$tools/kestra.7" "${sections_7[@]}"
    ;;
  width)
    command -v groff >/dev/null || { echo "groff is not installed (apt-get install groff-base)"; exit 1; }
    for tool in "$@"; do width "$tools/$tool/$tool.1"; done
    width "$tools/kestra.7"
    ;;
  options)
    bin=$1
    shift
    # serkel expands wildcard words itself: let -? meet no file.
    empty=$(mktemp -d)
    trap 'rm -rf "$empty"' EXIT
    cd "$empty" || exit 1
    for tool in "$@"; do options "$bin" "$tool"; done
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
exit $failed
