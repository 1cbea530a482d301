// SPDX-License-Identifier: GPL-3.0-or-later
// Makes drive C: current for the time of a configuration rewrite.
#pragma once

#include "host/drives/drives.h"

namespace install::sysconfig {

/// Selects drive C: on construction and the drive that was current before on
/// destruction; does nothing without a drive table.
class DriveSwitch {
 public:
  explicit DriveSwitch(host::drives::Drives* drives) : drives_(drives) {
    if (!drives_) return;
    saved_ = drives_->CurrentDrive();
    drives_->SelectDrive(kDriveC);
  }
  ~DriveSwitch() {
    if (drives_) drives_->SelectDrive(saved_);
  }
  DriveSwitch(const DriveSwitch&) = delete;
  DriveSwitch& operator=(const DriveSwitch&) = delete;

 private:
  static constexpr int kDriveC = 3;
  host::drives::Drives* drives_;
  int saved_ = 0;
};

}  // namespace install::sysconfig
