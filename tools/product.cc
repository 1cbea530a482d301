// SPDX-License-Identifier: GPL-3.0-or-later
// Drives, start drive and control file of a product, as the installer has
// them.
#include "tools/product.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/console/console.h"
#include "host/drives/drive_mapping.h"
#include "install/runtime/main_flow.h"
#include "install/script/reader.h"

namespace tools {

// Turns the --drive and --start options into a Product, then reads its control file into the
// product's script. MapProduct parses the drive options before touching the product, creates the
// context, maps the drives and selects the start drive; ReadProduct needs that context, so it
// comes second. Utf8 and JsonString stand apart from this and convert code page 437 text for
// output.
bool MapProduct(const ProductOptions& options, Product* product,
                std::string* err) {
  using host::drives::MediumSource;
  bool mapped[26] = {};
  std::vector<std::pair<char, std::vector<MediumSource>>> maps;
  for (const std::string& d : options.drives) {
    char letter;
    std::vector<MediumSource> sources;
    if (!host::drives::ParseMapping(d, &letter, &sources, err)) {
      *err = "--drive " + d + ": " + *err;
      return false;
    }
    mapped[letter - 'A'] = true;
    maps.emplace_back(letter, std::move(sources));
  }
  if (!mapped[0]) {
    MediumSource cwd;
    cwd.path = ".";
    maps.insert(maps.begin(), {'A', {cwd}});
  }
  product->context = std::make_unique<install::Context>();
  install::Context& context = *product->context;
  // Points into the product itself, so the Product has to stay at its address while the context is
  // in use.
  context.drives = &product->drives;
  for (auto& [letter, sources] : maps)
    if (!host::drives::MapDrive(&product->drives, letter, sources, err)) {
      *err = "--drive " + std::string(1, letter) + ": " + *err;
      return false;
    }
  context.state.start_drive = install::StartDrive(context, options.start);
  char start = context.state.start_drive[0];
  // SelectDrive counts from 1: A is 1, C is 3.
  if (!product->drives.SelectDrive(start - 'A' + 1)) {
    *err = "--start " + options.start + ": drive " + context.state.start_drive +
           " is not mapped";
    return false;
  }
  for (auto& [letter, sources] : maps)
    if (letter == start)
      product->start_media = static_cast<int>(sources.size());
  return true;
}

bool ReadProduct(Product* product, const std::string& path, bool host_file,
                 install::script::ReadObserver* observer) {
  install::Context& context = *product->context;
  if (host_file) {
    host::drives::HostFileSystem host;
    return install::script::ReadControlFile(host, path, &context.state.script,
                                            observer) == 1;
  }
  return install::script::ReadControlFile(product->drives, path,
                                          &context.state.script, observer) == 1;
}

std::string Utf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the ASCII test below.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80)
      out += c;
    else
      out += host::console::Cp437ToUtf8(u);
  }
  return out;
}

std::string JsonString(std::string_view text) {
  // Indent -1 keeps the literal on one line; the replace handler substitutes invalid UTF-8 where
  // dump would otherwise throw.
  return nlohmann::json(Utf8(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tools
