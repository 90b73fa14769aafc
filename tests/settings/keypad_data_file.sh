#!/bin/sh
# The keypad console saves what it was told and a fresh console that loads the file lists the
# same: many stores, the listings of every group and --save; then --load and the same listings.
# The file holds a header and 7666 records of 192 bytes. An untouched image saved, loaded and
# saved again gives the same file byte for byte.
set -eu
keypad="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
{
  printf '*0001234#\n*0011102#\n*03010105  12#\n*10106#1#\n*180104#06#1#\n*9308010312345678#\n'
  for g in 0 1 2 3 4 5 6 7 8 9; do echo "LIST $g"; done
} > "$dir/in"
"$keypad" --save "$dir/data.qzdat" < "$dir/in" | grep -v '^[*0-9].*P$' | grep -v '^--' > "$dir/first"
for g in 0 1 2 3 4 5 6 7 8 9; do echo "LIST $g"; done | "$keypad" --load "$dir/data.qzdat" > "$dir/second"
size=$(wc -c < "$dir/data.qzdat")
test "$size" -eq $((192 * 7667)) || { echo "file of $size bytes"; exit 1; }
grep -q ' 000=1234c' "$dir/second" || { echo "store lost"; exit 1; }
test "$(grep -c '^LIST' "$dir/second")" -eq 10
grep '^[*]' "$dir/first" > "$dir/first.lines"
grep '^[*]' "$dir/second" > "$dir/second.lines"
diff -u "$dir/first.lines" "$dir/second.lines"

# The header's first 12 bytes are the minute of the save: when a minute turned between the two
# saves, the pair is made again (two turns within one second cannot happen).
for attempt in 1 2; do
  "$keypad" --save "$dir/a.qzdat" < /dev/null
  "$keypad" --load "$dir/a.qzdat" --save "$dir/b.qzdat" < /dev/null
  if cmp -s -n 12 "$dir/a.qzdat" "$dir/b.qzdat"; then break; fi
done
cmp "$dir/a.qzdat" "$dir/b.qzdat"

# Buttons of every kind, two voice buttons on one telephone among them, through the key-sheet
# file (--save-keys, --load-keys) after the data-setting file: every byte of the two telephones'
# one-touch rows and first pages comes back. The data-setting file alone never writes another
# function in a button's place: its voice buttons (listed as *030 973) are no function 973.
post='POST i92_101_01n1=G&i92_101_01n2=3F&i92_101_02n1=G&i92_101_02n2=01&i92_101_03n1=E&i92_101_03n2=5'
post="$post&i92_101_04n1=1&i92_101_04n2=123&i92_101_05n1=F&i92_101_05n2=103&i92_101_06n1=H"
post="$post&i92_101_06n2=012&i92_101_07n1=C&i92_101_07n2=13&i92_101_08n1=D&i92_101_08n2=938"
post="$post&i92_101_09n1=A&i92_101_09n2=&i92_102_01n1=H&i92_102_01n2=105&i92_102_02n1=E&i92_102_02n2=%23"
post="$post&i14_101_101n1=G_3F&i14_101_102n1=H_012&i14_101_103n1=F_110&i14_102_101n1=1_045"
reads() {
  for o in $(seq 0 63) $(seq 256 319); do echo "@176.$o"; done
  for o in $(seq 0 31) $(seq 256 287); do echo "@168.$o"; done
}
{ echo "$post"; reads; } | "$keypad" --save "$dir/k.qzdat" --save-keys "$dir/k.qzkey" | tail -n +2 > "$dir/keys.first"
reads | "$keypad" --load "$dir/k.qzdat" --load-keys "$dir/k.qzkey" > "$dir/keys.second"
diff -u "$dir/keys.first" "$dir/keys.second"
printf '@176.0\n@176.2\n' | "$keypad" --load "$dir/k.qzdat" > "$dir/voice"
if grep -q '=9C' "$dir/voice"; then echo "a voice button came back as the function 973"; exit 1; fi
# Telephone 101's key 01 was a voice button (G,3F): the data-setting file alone brings it back as a
# voice button without its data.
printf '@176.0\n@176.1\n' | "$keypad" --load "$dir/k.qzdat" > "$dir/voice"
test "$(cat "$dir/voice")" = "$(printf '176.0=1C\n176.1=00')" || { echo "voice button: $(cat "$dir/voice")"; exit 1; }
"$keypad" --load-keys "$dir/none.qzkey" < /dev/null 2> /dev/null && { echo "a missing key-sheet file loaded"; exit 1; }
exit 0
