#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the sample product's distribution disks from examples/sample:
# staging copies with fixed dates, the compressed files, the pieces of the
# split data file, two 1.44 MB FAT12 images and a directory disk.
# Usage: make_sample_disks.sh SAMPLE_DIR OUT_DIR CTLPACK CTLMKDISK
set -euo pipefail
src=$1
out=$2
ctlpack=$3
ctlmkdisk=$4

stage=$out/stage
rm -rf "$stage" "$out/disk3" "$out/disk1.img" "$out/disk2.img" "$out/disk3.stamp"
mkdir -p "$stage/disk1" "$stage/disk2" "$stage/packed" "$out/disk3"

cp -R "$src/disk1/." "$stage/disk1/"
cp -R "$src/disk2/." "$stage/disk2/"
cp -R "$src/disk3/." "$out/disk3/"
cp "$src/install.ctl" "$stage/disk1/INSTALL.CTL"
# The first disk carries the installer too; EXCEPT keeps it off the hard disk.
printf 'MZ installer placeholder\r\n' > "$stage/disk1/INSTALL.EXE"

# Every file gets a fixed date with even seconds, which FAT keeps exactly.
find "$stage/disk1" -type f -exec touch -d "2024-03-01 09:00:00" {} +
find "$stage/disk2" -type f -exec touch -d "2024-03-02 10:30:00" {} +
find "$out/disk3" -type f -exec touch -d "2024-03-03 11:45:10" {} +

# The compressed files, named with a final "_"; the originals stay in
# stage/packed with the dates the compressed files store.
cp "$src/packed/disk1/SAMPLE.EXE" "$src/packed/disk2/SAMPLE.HLP" "$stage/packed/"
touch -d "2024-02-14 12:34:56" "$stage/packed/SAMPLE.EXE"
touch -d "2024-02-15 08:15:30" "$stage/packed/SAMPLE.HLP"
"$ctlpack" -n SAMPLE.EXE "$stage/packed/SAMPLE.EXE" "$stage/disk1/SAMPLE.EX_"
"$ctlpack" -n SAMPLE.HLP "$stage/packed/SAMPLE.HLP" "$stage/disk2/SAMPLE.HL_"
touch -d "2024-03-01 09:00:00" "$stage/disk1/SAMPLE.EX_"
touch -d "2024-03-02 10:30:00" "$stage/disk2/SAMPLE.HL_"

# The split data file: 25000 bytes of numbered records in three pieces.
seq -f "Sample data record %05g of the file that is shipped in pieces." 1 500 \
  > "$stage/records.txt"
head -c 25000 "$stage/records.txt" > "$stage/BIGDATA.DAT"
rm "$stage/records.txt"
head -c 10000 "$stage/BIGDATA.DAT" > "$stage/disk1/BIGDATA.001"
# (head first: tail reads to the end, so no side of the pipe is cut short)
head -c 20000 "$stage/BIGDATA.DAT" | tail -c +10001 > "$stage/disk2/BIGDATA.002"
tail -c +20001 "$stage/BIGDATA.DAT" > "$out/disk3/BIGDATA.003"
touch -d "2024-03-01 09:00:00" "$stage/disk1/BIGDATA.001"
touch -d "2024-03-02 10:30:00" "$stage/disk2/BIGDATA.002"
touch -d "2024-03-04 16:20:40" "$out/disk3/BIGDATA.003"

for n in 1 2; do
  img=$out/disk$n.img
  "$ctlmkdisk" -s 1440 -l "SAMPLE$n" "$img" "$stage/disk$n"
done
touch "$out/disk3.stamp"
