// SPDX-License-Identifier: GPL-3.0-or-later
// What ctlcheck and ctlextract share: drives mapped from --drive options as
// the installer maps them, the control file read from the start drive, and
// text for JSON output.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/drives/drive_table.h"
#include "install/runtime/context.h"
#include "install/script/read_observer.h"

namespace tools {

/// The --drive and --start options of a tool.
struct ProductOptions {
  std::vector<std::string> drives;
  std::string start = "A:\\INSTALL.EXE";
};

/// A product as the installer sees it: its drives and its control file.
struct Product {
  host::drives::DriveTable drives;
  std::unique_ptr<install::Context> context;
  int start_media = 1;  ///< Media of the start drive.
};

/// Maps the drives (A: is the current directory unless an option maps it)
/// and fills the context's start drive. False with a message in *err for a
/// bad option.
bool MapProduct(const ProductOptions& options, Product* product,
                std::string* err);

/// Reads the control file `path` (a DOS path on the drives, or a host path
/// when `host_file` is set) into the product's script. False when it cannot
/// be opened.
bool ReadProduct(Product* product, const std::string& path, bool host_file,
                 install::script::ReadObserver* observer);

/// Text of the media (code page 437) as UTF-8.
std::string Utf8(std::string_view text);

/// A JSON string literal of the text (code page 437 turned into UTF-8).
std::string JsonString(std::string_view text);

}  // namespace tools
