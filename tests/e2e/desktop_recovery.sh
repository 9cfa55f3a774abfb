#!/usr/bin/env bash
# Unsaved text through a kill, a signal and a full disk, on a desktop with a
# window manager, as a person meets it: text typed, pasted and undone, the
# program killed (SIGKILL) at a random moment, started again and the
# question answered Yes; the text is what it was at most a second before the
# kill. SIGTERM and SIGHUP lose nothing. Exit keeps the text, and the next
# start says so; No at that question deletes it. A saving close and New
# leave no journal; a file changed, truncated, deleted or replaced since gives
# back the file as it was opened with the edits, never written; a second window
# never takes the first one's text; a state folder on a tiny tmpfs is told of
# once and the editor goes on.
# Usage: desktop_recovery.sh PAIRPAD ARTIFACT_DIR [KILLS]
source "$(dirname "$0")/lib.sh"
[ $# -ge 2 ] || { echo "usage: $0 PAIRPAD ARTIFACT_DIR [KILLS]" >&2; exit 2; }
pairpad=$(readlink -f "$1")
kills=${3:-${E2E_KILLS:-24}}
e2e_begin "$2" desktop_recovery
command -v xclip >/dev/null || fail "xclip is not installed (scripts/setup installs it)"

desktop_start
export XDG_STATE_HOME="$work/state"
state="$XDG_STATE_HOME/pairpad"
file="$work/notes.txt"
title="Pairpad 1.0"

journals() { find "$state" -name '*.journal' 2>/dev/null | wc -l; }
now_ms() { date +%s%3N; }

# Starts the program with a lost text to offer: waits for the question
# rather than for the main window to hold the keyboard.
start_asked() {
  QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" "$pairpad" "$@" >>"$work/pairpad.log" 2>&1 &
  app_pid=$!
  wait_window "Recover text"
  window=$(window_named "$title")
}

# The left pane's whole text, through the clipboard (LF line breaks).
left_text() {
  click_at "$window" 120 160
  keys ctrl+a ctrl+c
  sleep 0.3
  xclip -o -selection clipboard >"$1" 2>/dev/null || : >"$1"
}

# No question comes for a few seconds.
no_question() {
  sleep 3
  has_window "Recover text" && fail "$1: a recovery question came"
  return 0
}

kill_app() {
  kill "-$1" "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

# ---- SIGKILL at random moments ------------------------------------------------
words=$(for i in $(seq 1 60); do printf 'w%02d ' "$i"; done)
RANDOM=${E2E_SEED:-4242}
for run in $(seq 1 "$kills"); do
  rm -rf "$state"
  printf 'base\n' >"$file"
  pairpad_start "$pairpad" "$file"
  click_at "$window" 120 160
  keys ctrl+End
  # Some runs paste first and take the paste back, as a person tries things.
  prefix=
  if [ $((run % 3)) -eq 0 ]; then
    printf 'pasted one\npasted two\n' | xclip -i -selection clipboard
    keys ctrl+v ctrl+z
  elif [ $((run % 3)) -eq 1 ]; then
    printf 'kept paste\n' | xclip -i -selection clipboard
    keys ctrl+v
    prefix='kept paste\n'
  fi
  started=$(now_ms)
  # Word by word, noting when each was sent and how much was typed by then.
  : >"$work/sent"
  (
    sent=0
    for word in $words; do
      xdotool type --delay 30 "$word "
      sent=$((sent + ${#word} + 1))
      echo "$(now_ms) $sent" >>"$work/sent"
    done
  ) &
  typist=$!
  sleep "0.$((RANDOM % 9 + 1))$((RANDOM % 10))"
  [ $((RANDOM % 2)) -eq 0 ] && sleep 1
  killed=$(now_ms)
  kill_app KILL
  kill -STOP "$typist" 2>/dev/null || true
  pkill -KILL -P "$typist" 2>/dev/null || true
  kill -KILL "$typist" 2>/dev/null || true
  wait "$typist" 2>/dev/null || true
  # A typist stopped between a key's press and its release leaves it down.
  xdotool keyup space w 0 1 2 3 4 5 6 7 8 9

  printf "base\n$prefix" >"$work/before"
  rm -rf "$work/kept"; cp -r "$state" "$work/kept" 2>/dev/null || true
  # Killed before a whole change reached the journal, nothing is offered.
  QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" "$pairpad" "$file" >>"$work/pairpad.log" 2>&1 &
  app_pid=$!
  wait_for "the main window" has_window "$title"
  window=$(window_named "$title")
  sleep 1.5
  if has_window "Recover text"; then
    wait_window "Recover text"
    keys Return
    wait_closed "Recover text"
  fi
  left_text "$work/recovered"
  # The text before the typing, then a prefix of what was typed, at least
  # what was sent a second before the kill (less what the machine's load
  # may hold back).
  head -c "$(stat -c %s "$work/before")" "$work/recovered" | cmp -s - "$work/before" ||
    fail "run $run: the recovered text does not start with the text before the typing:
$(od -c "$work/recovered" | head)"
  typed=$(tail -c +"$(($(stat -c %s "$work/before") + 1))" "$work/recovered")
  case "$words" in
    "$typed"*) ;;
    *) cp -r "$work/kept" "$artifacts/desktop_recovery-journals" 2>/dev/null || true
      fail "run $run: recovered typing '$typed' is not what was typed" ;;
  esac
  least=$(awk -v by=$((killed - 1000)) '$1 <= by { n = $2 } END { print n + 0 }' "$work/sent")
  [ "${#typed}" -ge "$least" ] ||
    fail "run $run: ${#typed} typed characters came back, $least were typed a second before the kill"
  echo "run $run: killed after $((killed - started)) ms, ${#typed} typed characters came back ($least typed a second before)"
  kill_app KILL
done

# ---- SIGTERM and SIGHUP: nothing lost -------------------------------------------
for signal in TERM HUP INT; do
  rm -rf "$state"
  printf 'base\n' >"$file"
  pairpad_start "$pairpad" "$file"
  click_at "$window" 120 160
  keys ctrl+End
  type_text "ended by $signal"
  sleep 0.3
  kill "-$signal" "$app_pid"
  pairpad_wait_end
  [ "$(cat "$file")" = base ] || fail "SIG$signal saved the file"
  start_asked "$file"
  keys Return
  wait_closed "Recover text"
  left_text "$work/recovered"
  [ "$(cat "$work/recovered")" = "base
ended by $signal" ] || fail "after SIG$signal the pane holds '$(cat "$work/recovered")'"
  kill_app KILL
done

# ---- Exit keeps the text, and the next start says it was left at Exit ---------------
# The file, an x typed into it and kept in a journal.
start_typed() {
  rm -rf "$state"
  printf 'base\n' >"$file"
  pairpad_start "$pairpad" "$file"
  click_at "$window" 120 160
  keys ctrl+Home
  type_text "x"
  wait_for "a journal" test "$(journals)" -eq 1
}
# The words of the question, read from its box by OCR.
question_says() {
  screenshot "$(window_named "Recover text")" "$work/question.png"
  convert "$work/question.png" -colorspace Gray -resize 300% "$work/question-big.png"
  tesseract "$work/question-big.png" - --psm 6 2>/dev/null | tr -s ' \n' ' ' | grep -q "$1"
}
for answer in n y; do
  start_typed
  keys alt+e e
  pairpad_wait_end
  [ "$(cat "$file")" = base ] || fail "Exit saved the file"
  [ "$(journals)" -eq 1 ] || fail "Exit left no journal"
  start_asked "$file"
  question_says Exit || {
    keep_screenshot "$work/question.png" exit-question
    fail "the question does not say the text was left at Exit"
  }
  keys "alt+$answer"
  wait_closed "Recover text"
  if [ $answer = n ]; then
    wait_for "No to delete the kept text" test "$(journals)" -eq 0
    [ -z "$(ls -A "$state")" ] || fail "No left $(ls "$state")"
    kill_app KILL
    pairpad_start "$pairpad" "$file"
    no_question "after No"
  else
    left_text "$work/recovered"
    [ "$(cat "$work/recovered")" = "xbase" ] || fail "after Exit, Yes gave back '$(cat "$work/recovered")'"
  fi
  kill_app KILL
done

# ---- A saving close and New leave no journal ---------------------------------------
for how in close new; do
  start_typed
  case $how in
    close) keys alt+F4  # the window manager's close
      pairpad_wait_end
      [ "$(cat "$file")" = xbase ] || fail "the close did not save: '$(cat "$file")'" ;;
    new) keys alt+l Return; sleep 0.5; kill_app KILL ;;
  esac
  wait_for "no journal after $how" test "$(journals)" -eq 0
  pairpad_start "$pairpad" "$file"
  no_question "after $how"
  kill_app KILL
done

# ---- A file changed since: the whole text comes back ------------------------------
# An edit inside the file, a kill, and the file rewritten, truncated, deleted or
# replaced by a shell: the question says so, Yes gives the file as it was opened
# with the edit, Save As writes exactly that, and the file is left as the shell
# left it.
for change in rewritten truncated deleted replaced; do
  rm -rf "$state"
  printf 'one\ntwo\nthree\n' >"$file"
  pairpad_start "$pairpad" "$file"
  click_at "$window" 120 160
  keys ctrl+Home Down End
  type_text " EDIT"
  # The edit and the file's text as opened reach the disk well within this.
  wait_for "the kept file" test -n "$(find "$state" -name '*.base' -o -name '*.clone' 2>/dev/null)"
  sleep 0.5
  kill_app KILL
  case $change in
    rewritten) printf 'one\nTWO\n' >"$file" ;;
    truncated) : >"$file" ;;
    deleted) rm -f "$file" ;;
    replaced) printf 'another\n' >"$file.new" && mv "$file.new" "$file" ;;
  esac
  rm -f "$work/changed"
  [ -e "$file" ] && cp "$file" "$work/changed"
  start_asked "$file"
  keys Return
  wait_for "the message why the file was left" test "$(window_count "$title")" -eq 2
  keys Return
  wait_for "the message to close" test "$(window_count "$title")" -eq 1
  saved="$work/saved-$change.txt"
  rm -f "$saved"
  click_at "$window" 120 160
  keys alt+l a
  answer_file_dialog "Save left file" "$saved"
  expect_bytes "$saved" 'one\ntwo EDIT\nthree\n' "after the file was $change, Yes and Save As"
  if [ -e "$work/changed" ]; then
    cmp -s "$file" "$work/changed" || fail "the $change file was written"
  else
    [ ! -e "$file" ] || fail "the deleted file came back"
  fi
  echo "file $change: the whole text came back"
  kill_app KILL
done

# ---- Two windows never take each other's text ---------------------------------------
rm -rf "$state"
printf 'base\n' >"$file"
pairpad_start "$pairpad" "$file"
first=$app_pid
first_window=$window
click_at "$window" 120 160
keys ctrl+End
type_text "first"
wait_for "the first window's journal" test "$(journals)" -eq 1
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" "$pairpad" >>"$work/pairpad.log" 2>&1 &
second=$!
second_window() { [ -n "$(xdotool search --onlyvisible --pid "$second" --name "^$title\$" 2>/dev/null)" ]; }
wait_for "the second window" second_window
no_question "while the first window runs"
kill -KILL "$second"; wait "$second" 2>/dev/null || true
app_pid=$first
window=$first_window
kill_app KILL
start_asked "$file"
keys Return
wait_closed "Recover text"
left_text "$work/recovered"
[ "$(cat "$work/recovered")" = "base
first" ] || fail "the first window's text came back as '$(cat "$work/recovered")'"
kill_app KILL

# ---- A state folder that fills up --------------------------------------------------
tiny="$work/tiny"
mkdir -p "$tiny"
if mount -t tmpfs -o size=64k tmpfs "$tiny" 2>/dev/null; then
  trap 'umount "$tiny" 2>/dev/null; e2e_cleanup' EXIT
  export XDG_STATE_HOME=$tiny
  head -c 300000 /dev/zero | tr '\0' 'y' >"$work/big"
  xclip -i -selection clipboard <"$work/big"
  pairpad_start "$pairpad"
  click_at "$window" 120 160
  keys ctrl+v
  wait_for "the message that unsaved text is not kept safe" test "$(window_count "$title")" -eq 2
  keys Return
  wait_for "the message to close" test "$(window_count "$title")" -eq 1
  # Typing goes on, and the message is not told again.
  type_text "more"
  keys ctrl+v
  sleep 3
  [ "$(window_count "$title")" -eq 1 ] || fail "the full folder was told of twice"
  kill -0 "$app_pid" || fail "pairpad ended after the folder filled up"
  kill_app KILL
  umount "$tiny"
  trap e2e_cleanup EXIT
else
  echo "desktop_recovery: no tmpfs can be mounted here (not root): the full folder is not tried"
fi
echo "desktop_recovery: passed"
