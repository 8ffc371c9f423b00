#!/usr/bin/env bash
# Makes the "default" sound pack (sounds/default/*.wav): short synthesised
# cues, 22.05 kHz mono 16-bit. The results are committed; run this only to
# change them. Needs sox.
set -euo pipefail
cd "$(dirname "$0")/.."
out=sounds/default
mkdir -p "$out"

# cue name, then the sox synth arguments of each note, separated by "/"
make() {
  local name=$1; shift
  local parts=() i=0
  IFS='/' read -ra notes <<<"$*"
  for note in "${notes[@]}"; do
    sox -n -r 22050 -c 1 -b 16 "$out/.part$i.wav" synth $note fade q 0.005 -0 0.03 vol 0.5
    parts+=("$out/.part$i.wav"); i=$((i + 1))
  done
  sox "${parts[@]}" "$out/$name.wav"
  rm -f "${parts[@]}"
}

make login            "0.09 sine 523.25 / 0.09 sine 659.25 / 0.16 sine 783.99"
make logout           "0.09 sine 783.99 / 0.09 sine 659.25 / 0.16 sine 523.25"
make receive          "0.07 sine 880 / 0.12 sine 1174.66"
make send             "0.06 sine 1174.66 / 0.08 sine 880"
make contact_online   "0.08 triangle 659.25 / 0.14 triangle 987.77"
make contact_offline  "0.08 triangle 987.77 / 0.14 triangle 659.25"
make file_receive     "0.06 sine 698.46 / 0.06 sine 880 / 0.12 sine 1046.5"
make file_send        "0.06 sine 1046.5 / 0.06 sine 880 / 0.12 sine 698.46"
make file_error       "0.12 square 220 / 0.2 square 196"
